// What the desk's search benchmarks share: the running frame with its Search pane, and the catalogue of
// 20 tabs of 999 buttons (20,000 keywords with the tabs) and 100,000 pictures, each tagged with 3 buttons
// picked by a fixed random sequence, a capture date and a creation time.
#pragma once

#include "document/corvanedoc.h"
#include "shell/main_frame.h"

#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/xml_reader.h"

#include <QCoreApplication>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace deskbench {

// Starts the frame over the document without help and wizard and shows the Search pane; false when the
// pane does not come.
inline bool OpenSearchPane(CCorvaneDoc &doc, CMainFrame &frame) {
    doc.m_nHelpOptionsMask = 0;
    doc.m_nRunWizard = 0;
    if (!frame.CreateFrame())
        return false;
    doc.HideSplashScreen();
    frame.OnShowPane(kPaneSearch);
    for (int i = 0; i < 100 && !doc.m_pWhackSearchView; ++i)
        QCoreApplication::processEvents();
    return doc.m_pWhackSearchView != nullptr;
}

struct SearchCatalogue {
    static constexpr int kTabs = 20;
    static constexpr int kButtons = 999;
    static constexpr std::uint32_t kImages = 100000;
    static constexpr int kTagsPerImage = 3;

    // How many pictures BuildSearchCatalogue files; kImages unless a bench asks for more.
    std::uint32_t images = kImages;
    std::vector<std::uint32_t> buttons;
    // The buttons the first picture carries.
    std::array<std::uint32_t, kTagsPerImage> firstTags{};
};

inline std::string SearchVocabulary(const char *uri) {
    const std::string cv = CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvncs_01_001.cvtv";
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<xml xmlns:cv='" + cv + "' xmlns:cvncs='" + ncs +
                       "'>\n<cv:namespace cv:prefix='bench' cv:uri='" + uri + "' cv:compartment='cvmd'>";
    for (int t = 0; t < SearchCatalogue::kTabs; ++t) {
        text += "<cv:element cv:element_name='tab" + std::to_string(t) + "' cvncs:buttontype='tab'>";
        for (int b = 0; b < SearchCatalogue::kButtons; ++b)
            text += "<cv:element cv:element_name='b" + std::to_string(t) + "_" + std::to_string(b) +
                    "' cvncs:buttontype='button'/>";
        text += "</cv:element>";
    }
    return text + "</cv:namespace>\n</xml>\n";
}

// Reads the vocabulary and files the pictures into the running store; false when the vocabulary is refused.
inline bool BuildSearchCatalogue(SearchCatalogue &out) {
    char uri[300] = {};
    CvMarkup_MakeUri("bench", "clicks", 1, 0, uri, sizeof uri, 0);
    std::string vocabulary = SearchVocabulary(uri);
    CV_ERROR_STRUCT_T errors{};
    if (CvDbE_ProcessXMLString(vocabulary.data(), nullptr, nullptr, 0, 3, u"bench", 0, 0, 0, &errors, nullptr, 0, 0, 0,
                               0, 0, nullptr, "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               nullptr, 0, nullptr, 0) <= 0)
        return false;
    CvDbu_FreeErrorList(&errors);
    const std::uint32_t root = CvDbs_GetRoot(uri);
    for (int t = 0; t < SearchCatalogue::kTabs; ++t) {
        const std::uint32_t tab = CvDbE_LookUpKeyword(("tab" + std::to_string(t)).c_str(), root, 0, 0, 1);
        for (int b = 0; b < SearchCatalogue::kButtons; ++b)
            out.buttons.push_back(
                CvDbE_LookUpKeyword(("b" + std::to_string(t) + "_" + std::to_string(b)).c_str(), tab, 0, 0, 1));
    }
    const std::uint32_t taken = CvDbE_LookUpKeyword(
        "DateTimeOriginal", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv"), 0, 0, 1);
    const std::uint32_t created =
        CvDbE_LookUpKeyword("ctime", CvDbs_GetRoot(CV_VOCABULARY_BASE "/c/v/in/cvinc/stat_01_001.cvtv"), 0, 0, 1);
    std::uint64_t seed = 12345;
    const auto next = [&seed](std::size_t range) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((seed >> 33) % range);
    };
    CV_TAGS_T tags{};
    char folder[64];
    char file[64];
    for (std::uint32_t n = 0; n < out.images; ++n) {
        std::snprintf(folder, sizeof folder, "/home/user/Pictures/folder_%03u", n / 1000);
        std::snprintf(file, sizeof file, "IMG_%06u.jpg", n);
        const std::uint32_t image = CvDbE_SpecifyImageFilenameA(folder, file, '/', 0);
        tags.count = 0;
        CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
        for (int k = 0; k < SearchCatalogue::kTagsPerImage; ++k) {
            const std::uint32_t button = out.buttons[next(out.buttons.size())];
            if (n == 0)
                out.firstTags[static_cast<std::size_t>(k)] = button;
            CvMarkup_AugmentTags(&tags, button, 0, 0, 0);
        }
        const std::uint64_t date = 1500000000ull + next(100000000);
        CvMarkup_AugmentTags(&tags, taken, 0, date, 0);
        CvMarkup_AugmentTags(&tags, created, 0, date, 0);
        CvDbE_MoveImage(image, 0, &tags);
    }
    CvMarkup_ReleaseTags(&tags);
    return true;
}

} // namespace deskbench
