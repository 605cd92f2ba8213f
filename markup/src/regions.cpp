// Rectangle region records and their cropping.
#include "cvmarkup/compartments.h"

#include "cvmarkup/memory.h"

#include <algorithm>

namespace {

// Unlike std::clamp, defined for a crop whose edges are given the wrong way round.
double Clip(double v, double lo, double hi) {
    return std::min(std::max(v, lo), hi);
}

} // namespace

double *CvMarkup_CraftRectangleSubregion(int32_t width, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                         const char *tag) {
    double *r = static_cast<double *>(CvMarkup_Calloc(8, sizeof(double), tag));
    const double w = width;
    r[0] = 8;
    r[1] = 1;
    r[2] = w;
    r[3] = -1;
    r[4] = left / w;
    r[5] = top / w;
    r[6] = right / w;
    r[7] = bottom / w;
    return r;
}

int32_t CvMarkup_AdjustRegions(double, const double crop[4], CV_KWLIST_STRUCT_T *regions,
                               CV_KWLIST_STRUCT_T *to_delete) {
    if (!crop || !regions)
        return 0;
    const double cl = crop[0], ct = crop[1], cr = crop[2], cb = crop[3];
    // Vertical values are fractions of the width too, so the crop's width scales both.
    const double w = cr - cl;
    for (int32_t i = 0; i < regions->count; ++i) {
        double *r = reinterpret_cast<double *>(regions->keys[i]);
        if (!r)
            continue;
        const bool outside = (r[4] <= cl && r[6] <= cl) || (r[4] >= cr && r[6] >= cr) || (r[5] <= ct && r[7] <= ct) ||
                             (r[5] >= cb && r[7] >= cb);
        if (outside) {
            if (to_delete)
                CvMarkup_ModifyKwList(to_delete, static_cast<uintptr_t>(i), 0, CV_KW_APPEND, "RGDL");
            continue;
        }
        r[4] = (Clip(r[4], cl, cr) - cl) / w;
        r[5] = (Clip(r[5], ct, cb) - ct) / w;
        r[6] = (Clip(r[6], cl, cr) - cl) / w;
        r[7] = (Clip(r[7], ct, cb) - ct) / w;
    }
    return 0;
}
