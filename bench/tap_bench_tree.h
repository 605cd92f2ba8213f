// What the TAP benchmarks share: a vocabulary of 500 tabs of 20 buttons read through the store, all of it put
// into a TagSet tree, and a focus file tagged with 200 of its buttons. The caller has made the document
// (OnNewDocument, which starts the keyword store afresh) and the three views the data lives in.
#pragma once

#include "cvmarkup/uris.h"
#include "cvstore/active_tree.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_tree.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/xml_reader.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "tagging/tabview.h"

#include "tagtrees/active_tree_view.h"
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <string>

namespace tapbench {

constexpr int kTabs = 500;
constexpr int kButtonsPerTab = 20;
constexpr int kTaggedOnFile = 200;

inline std::string Element(const std::string &name, const char *type, const std::string &inner = {}) {
    return "<cv:element cv:element_name='" + name + "' cvncs:index='0' cvncs:buttontype='" + type +
           "'><cv:friendly_name><cv:friendly_name_text cv:lang='en'>" + name +
           "</cv:friendly_name_text></cv:friendly_name>" + inner + "</cv:element>";
}

// Reads the user's vocabulary of that name (also its prefix) with the content as its elements; its root
// keyword, or 0. A vocabulary the store first meets while reading is shown through a copy in the discovered
// vocabularies folder that its hidden root points to, and the tag trees draw none of its keywords there;
// withoutCopy makes the root first as an imported vocabulary without a copy, so that the trees draw the
// root with its keywords below it.
inline std::uint32_t ReadVocabulary(const std::string &name, const std::string &content, bool withoutCopy = false) {
    char uri[300] = {};
    if (CvMarkup_MakeUri("username", name.c_str(), 1, 0, uri, sizeof uri, 0) != 0)
        return 0;
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + own + "' xmlns:cvncs='" + ncs +
                       "'>\n<cv:namespace cv:prefix='" + name + "' cv:uri='" + uri +
                       "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>" + content +
                       "</cv:namespace>\n</xml>\n";
    if (withoutCopy && !CvDbs_FindUniverseRootForNamespace(0, name.c_str(), uri, CV_NS_IMPORTED | CV_NS_NO_COPY, 0,
                                                           CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr))
        return 0;
    CV_ERROR_STRUCT_T errors{};
    CvDbE_ProcessXMLString(text.data(), nullptr, nullptr, 0, 3, u"bench.cvtv", 0, 0, 0, &errors, nullptr, 0, 0, 0, 0, 0,
                           u"en", "en", nullptr, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0, nullptr,
                           0);
    CvDbu_FreeErrorList(&errors);
    return CvDbs_GetRoot(uri);
}

// Reads a vocabulary of kTabs tabs of kButtonsPerTab buttons; its root keyword, or 0 after saying so. Read
// after the document's OnNewDocument, which starts the keyword store afresh.
inline std::uint32_t ReadLargeVocabulary() {
    std::string content;
    for (int t = 0; t < kTabs; ++t) {
        std::string buttons;
        for (int b = 0; b < kButtonsPerTab; ++b)
            buttons += Element("B" + std::to_string(t) + "_" + std::to_string(b), "button");
        content += Element("T" + std::to_string(t), "tab", buttons);
    }
    const std::uint32_t root = ReadVocabulary("bench", content);
    if (!root)
        std::printf("the large vocabulary was not read\n");
    return root;
}

// The three views the TAP data lives in, set in the document, and (withTap) the TAP view shown over it in
// the rectangle, without sounds (ok tells whether it was made); they leave the document at the end.
struct TapViews {
    TapViews(CCorvaneDoc &d, const RECT &rect, bool withTap = true) : doc(d) {
        doc.m_pActiveTreeView = &tagSetView;
        doc.m_pMetadataTreeView = &metadataView;
        doc.m_pPictureView = &pictureView;
        doc.m_nSoundEffectsMask = 0;
        if (!withTap) {
            ok = true;
            return;
        }
        tap.SetDocument(&doc);
        ok = tap.Create(nullptr, u"tap", WS_VISIBLE, rect, nullptr, 0);
        if (!ok)
            return;
        tap.GetNote().ShowWindow(SW_HIDE);
        tap.GetWidget()->show();
        tap.ApplyButtonFont();
        tagSetView.SetDocument(&doc);
    }
    ~TapViews() {
        if (ok && tap.GetSafeHwnd()) {
            tap.ClearTabs();
            tap.DestroyWindow();
        }
        doc.m_pActiveTreeView = nullptr;
        doc.m_pMetadataTreeView = nullptr;
        doc.m_pPictureView = nullptr;
    }
    TapViews(const TapViews &) = delete;
    TapViews &operator=(const TapViews &) = delete;

    CCorvaneDoc &doc;
    CActiveTreeView tagSetView;
    CMetadataTreeView metadataView;
    CPictureView pictureView;
    CTabView tap;
    bool ok = false;
};

struct LargeTagSet {
    HTREEITEM root = nullptr;
    int keywords = 0;
    int tagged = 0;
};

// Puts every button of the vocabulary below a new root item of the TagSet tree and tags the focus file with
// every (kTabs * kButtonsPerTab / kTaggedOnFile)th of them.
inline LargeTagSet FillLargeTagSet(CCorvaneDoc &doc, std::uint32_t vocabulary, CTreeCtrl &tagSet,
                                   CMetadataTreeView &metadataView, CPictureView &pictureView) {
    LargeTagSet out;
    out.root = tagSet.InsertItem(u"Tag Set");
    CPictureCtrl *slot = &pictureView.FocusSlotState();
    slot->path = u"/bench/focus.jpg";
    CTreeCtrl *fileTree = metadataView.GetTree(pictureView.m_focusSlot + 1);
    fileTree->InsertItem(slot->path.c_str());
    for (int t = 0; t < kTabs; ++t) {
        const std::uint32_t tab = CvDbE_LookUpKeyword(("T" + std::to_string(t)).c_str(), vocabulary, 0, 0, 1);
        for (int b = 0; tab && b < kButtonsPerTab; ++b) {
            const std::uint32_t k =
                CvDbE_LookUpKeyword(("B" + std::to_string(t) + "_" + std::to_string(b)).c_str(), tab, 0, 0, 1);
            if (!k || !CvDbE_PutTsInActiveTree(CvDbu_GetTS(k), out.root, nullptr, &tagSet, nullptr, 1, 0, 0,
                                               &doc.m_AdditionalUserNames, 0, nullptr, "en", 0))
                continue;
            ++out.keywords;
            if ((t * kButtonsPerTab + b) % (kTabs * kButtonsPerTab / kTaggedOnFile) == 0 &&
                CvDb_InsertKwPathIntoMetadata(nullptr, k, fileTree, CV_MDT_PLAIN, 0, 0, 0, 0, 0))
                ++out.tagged;
        }
    }
    return out;
}

} // namespace tapbench
