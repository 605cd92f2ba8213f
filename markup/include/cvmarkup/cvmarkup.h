// CvMarkup, the utility library: the whole exported interface.
#pragma once

#include "cvmarkup/memory.h"
