#pragma once

#include "cvmarkup/export.h"
