// The catalogue's keywords as text, for tests that check what an action made or left alone: one line per
// keyword, indented by depth, with a namespace root's URI and every keyword's English friendly name. The
// message catalogue is left out: looking a text up makes its key's nodes.
#pragma once

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_graph.h"
#include "cvstore/keyword_names.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"

#include <cstdint>
#include <functional>
#include <string>

namespace desktest {

inline std::string StoreDump() {
    const std::uint32_t catalogue = CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/ap/cvap/cvap_01_001.cvtv");
    std::string out;
    std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t first, int depth) {
        for (std::uint32_t k = first, next = 0; k != 0; k = next == k ? 0 : next) {
            next = CvDbu_LookupKeywordSibling(k);
            if (k == catalogue)
                continue;
            const char *name = CvDbE_GetKeywordName(k);
            out += std::string(static_cast<std::size_t>(depth), ' ') + (name ? name : "?");
            const perTreenode *node = CvDbu_GetTS(k);
            if (node && node->root == k)
                if (const char *uri = CvDbu_GetURI(k))
                    out += std::string(" <") + uri + ">";
            if (node) {
                char16_t *friendly = CvDbE_GetFriendlyName(k, "en", 1, "tsdf", nullptr, 0);
                if (friendly)
                    out += " \"" + cvplat::Utf16ToUtf8(friendly) + "\"";
                CvMarkupFree(friendly);
            }
            out += "\n";
            walk(CvDbu_LookupKeywordChilds(k), depth + 1);
        }
    };
    walk(CvDbu_LookupKeywordChilds(0), 0);
    return out;
}

} // namespace desktest
