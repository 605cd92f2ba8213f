// The node record accessor and the fixed name tables of the parameter model.
#pragma once

#include "cvstore/export.h"
#include "cvstore/node_record.h"

#include <stdint.h>

// The keyword's node record; null when it has none or the number is past the table. No lock.
CVSTORE_API perTreenode *CvDbu_GetTS(uint32_t keyword);

// Name table entries by code; null for a code without a name. Texts are constants.
CVSTORE_API const char *CvDbu_Get_compartment_names(int32_t code);
CVSTORE_API const char *CvDbu_Get_param_type_names(int32_t code);
CVSTORE_API const char *CvDbu_Get_param_bag_type_names(int32_t code);
CVSTORE_API const char *CvDbu_Get_exif_param_type_names(int32_t code);
CVSTORE_API const char *CvDbu_Get_node_type_names(int32_t code);
CVSTORE_API const char *CvDbu_Get_node_state_names(int32_t code);
CVSTORE_API const char *CvDbu_Get_keyword_kind_names(int32_t code);
// "" for 0, else the name of the lowest set bit among bits 4 to 9 (null when none of them is set).
CVSTORE_API const char *CvDbu_Get_pointer_type_names(uint32_t mask);
