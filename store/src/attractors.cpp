// The table of the 32 attractors: folders of the tag trees that gather keywords of one kind.
#include "cvmarkup/memory.h"
#include "cvstore/tree_presentation.h"
#include "store_state.h"

namespace {
CV_ATTRACTOR_T g_attractors[CV_ATTRACTOR_COUNT] = {};
}

CV_ATTRACTOR_T *CvDbE_GetAttractorList(int32_t number) {
    return &g_attractors[number];
}

namespace cvstore {

std::uint32_t FreeAttractorTexts(int measure_only) {
    std::uint32_t n = 0;
    for (int i = 1; i < CV_ATTRACTOR_COUNT; ++i)
        for (char16_t **text : {&g_attractors[i].folder_path, &g_attractors[i].label}) {
            if (!*text)
                continue;
            void *v = *text;
            n += CvMarkup_FreeC(&v, measure_only);
            if (!measure_only)
                *text = nullptr;
        }
    return n;
}

} // namespace cvstore
