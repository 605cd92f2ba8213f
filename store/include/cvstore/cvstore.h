// CvStore, the catalogue store: the whole exported interface.
#pragma once

#include "cvstore/debug_log.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/metadata_model.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_presentation.h"
