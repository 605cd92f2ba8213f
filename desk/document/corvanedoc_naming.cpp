// CCorvaneDoc: the naming scheme that Auto Organize digests and the Organize Files preview reuses. GUI
// thread only.
#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"

void CCorvaneDoc::ReleaseNamingDigest() {
    CV_FNS_ELEMENT_LIST_T &d = m_NamingDigest;
    for (int32_t i = 0; i < d.count; ++i) {
        CvMarkupFree(d.texts[i]);
        if (d.destinations[i]) {
            CvMarkup_FreeKwList(d.destinations[i]);
            CvMarkupFree(d.destinations[i]);
        }
    }
    CvMarkupFree(d.texts);
    CvMarkupFree(d.destinations);
    CvMarkupFree(d.flags);
    d = CV_FNS_ELEMENT_LIST_T{};
    m_nNamingDigestHandle = 0;
}
