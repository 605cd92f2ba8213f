// CvMarkup, the utility library: the whole exported interface.
#pragma once

#include "cvmarkup/authenticators.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/encodings.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/scan.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
