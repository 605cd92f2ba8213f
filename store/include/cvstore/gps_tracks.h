// GPS tracks: pictures taken while a GPX track was recorded get their position from the track. The XML
// reader hands every track point to CvDbE_ApplyGpsSegment, which places the pictures whose time falls
// between the previous point and this one.
#pragma once

#include "cvstore/export.h"

#include <stdint.h>

// What the caller knows of the track as a whole.
typedef struct CV_GPX_INFO_STRUCT_T {
    uint64_t reserved1;
    double start_time; // earliest track time (time value as a real number), 0 when not set
    double end_time;   // latest track time, 0 when not set
    uint32_t reserved2;
    int32_t too_fast; // segments travelled faster than 120 km/h
    uint32_t flags;   // CV_GPX_SKIP_TOO_FAST, CV_GPX_SKIP_PLACED
    uint32_t reserved3;
} CV_GPX_INFO_STRUCT_T;

// A too-fast segment places no picture.
#define CV_GPX_SKIP_TOO_FAST 0x10
// Pictures that already carry a GPS latitude are left out of the models list.
#define CV_GPX_SKIP_PLACED 0x20

// One picture to be placed.
typedef struct CV_GPS_PLACEMENT_T {
    uint64_t reserved1;
    uint64_t time; // the picture's time value
    double latitude;
    double longitude;
    double elevation;
    uint32_t flags; // CV_GPS_PLACED once a segment placed it
    uint32_t reserved2;
    double previous_latitude; // the position that the last placement replaced
    double previous_longitude;
    double previous_elevation;
} CV_GPS_PLACEMENT_T;

#define CV_GPS_PLACED 0x2

typedef struct CV_GPS_PLACEMENT_LIST_T {
    int32_t count;
    CV_GPS_PLACEMENT_T **items;
} CV_GPS_PLACEMENT_LIST_T;

// The record of a GPS track that the reader's caller passes as parameter 22 of the text entry, with option
// bit 29 set. The previous point is the one the last segment ended at; points counts the points applied.
typedef struct CV_GPS_TRACK_STRUCT_T {
    CV_GPX_INFO_STRUCT_T *info;          // may be null
    CV_GPS_PLACEMENT_LIST_T *placements; // may be null
    double previous_latitude;
    double previous_longitude;
    double previous_elevation;
    double previous_time;
    int32_t points;
    int32_t reserved;
} CV_GPS_TRACK_STRUCT_T;

// Option bit of the reader: parameter 22 is a CV_GPS_TRACK_STRUCT_T.
#define CV_READ_GPS_TRACK 0x20000000u

// Applies the segment from the track's previous point to the new point (latitude, longitude, elevation,
// time in seconds) to the placement list: pictures whose time lies in the segment get positions
// interpolated between its ends. The first point of a track is a segment of its own length zero. The
// new point becomes the previous point. parse_state is the reader's state, whose track record is used.
CVSTORE_API void CvDbE_ApplyGpsSegment(void *parse_state, double latitude, double longitude, double elevation,
                                       double time, uint32_t unused);
