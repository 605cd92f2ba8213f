// Placement of pictures along a GPS track: each segment between two track points places the pictures
// whose time lies inside it, interpolated between the segment's ends.
#include "cvstore/gps_tracks.h"

#include "reader/xml_reader_state.h"

#include <algorithm>
#include <cmath>

namespace cvstore {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kEarthRadiusKm = 6360.0;
constexpr double kTooFastKmh = 120.0;
constexpr double kMinimumSpan = 0.1;

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

// The great-circle distance on a sphere (haversine form), so that east-west steps count at every
// longitude and near the poles alike.
double DistanceKm(double lat0, double lon0, double lat, double lon) {
    const double half_lat = Radians(lat - lat0) / 2.0;
    const double half_lon = Radians(lon - lon0) / 2.0;
    const double h = std::sin(half_lat) * std::sin(half_lat) +
                     std::cos(Radians(lat0)) * std::cos(Radians(lat)) * std::sin(half_lon) * std::sin(half_lon);
    return 2.0 * kEarthRadiusKm * std::asin(std::sqrt(std::min(1.0, h)));
}

void ApplySegment(CV_GPS_TRACK_STRUCT_T &track, double lat, double lon, double ele, double t) {
    // The first point has nothing before it: its segment ends where it starts, so only pictures of its
    // very time are placed, at the point itself.
    if (track.points == 0) {
        track.previous_latitude = lat;
        track.previous_longitude = lon;
        track.previous_elevation = ele;
        track.previous_time = t;
    }
    ++track.points;
    const double lat0 = track.previous_latitude, lon0 = track.previous_longitude;
    const double ele0 = track.previous_elevation, t0 = track.previous_time;
    track.previous_latitude = lat;
    track.previous_longitude = lon;
    track.previous_elevation = ele;
    track.previous_time = t;

    const double span = t - t0;
    const double speed = span > kMinimumSpan ? DistanceKm(lat0, lon0, lat, lon) * 3600.0 / span : 0.0;
    if (speed > kTooFastKmh && track.info) {
        ++track.info->too_fast;
        if (track.info->flags & CV_GPX_SKIP_TOO_FAST)
            return;
    }
    if (!track.placements || !track.placements->items)
        return;
    for (std::int32_t i = 0; i < track.placements->count; ++i) {
        CV_GPS_PLACEMENT_T *p = track.placements->items[i];
        if (!p)
            continue;
        const auto time = static_cast<double>(p->time);
        if (time < t0 || time > t)
            continue;
        const double factor = span > kMinimumSpan ? (time - t0) / span : 0.0;
        p->previous_latitude = p->latitude;
        p->previous_longitude = p->longitude;
        p->previous_elevation = p->elevation;
        p->latitude = lat0 + (lat - lat0) * factor;
        p->longitude = lon0 + (lon - lon0) * factor;
        p->elevation = ele0 + (ele - ele0) * factor;
        p->flags |= CV_GPS_PLACED;
    }
}

} // namespace
} // namespace cvstore

void CvDbE_ApplyGpsSegment(void *parse_state, double latitude, double longitude, double elevation, double time,
                           uint32_t) {
    auto *state = static_cast<CV_PARSESTATE_T *>(parse_state);
    // Without the option bit the record is a media-to-GPS record of another kind, not a track.
    if (!state || !(state->options & CV_READ_GPS_TRACK) || !state->track_record)
        return;
    cvstore::ApplySegment(*static_cast<CV_GPS_TRACK_STRUCT_T *>(state->track_record), latitude, longitude, elevation,
                          time);
}
