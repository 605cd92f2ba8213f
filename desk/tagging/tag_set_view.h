// The TagSet Chooser pane's view, as far as the main frame uses it so far.
#pragma once

#include "cvplatform/utf.h"
#include "vocabweb/help_form_view.h"

class CTagSetView : public CHelpFormView {
public:
    CTagSetView() : CHelpFormView(264, "CTagSetView", &CCorvaneDoc::m_pTagSetView, kPlaceholderView) {}
    CV_RECORDED_COMMAND(OnCreateEmptyTagSet)
    CV_RECORDED_COMMAND(OnImportTagSet)
    CV_RECORDED_COMMAND(OnSaveTagSet)
    CV_RECORDED_COMMAND(OnSaveTagSetAs)
    CV_RECORDED_COMMAND(OnEditTagSetProperties)
    CV_RECORDED_COMMAND(OnSearchTagSetsOnline)
    // Opens the tag set of the file through its button in the chooser (a new button when it has none).
    void OpenTagSet(const std::u16string &path, int) { Record(("OpenTagSet " + cvplat::Utf16ToUtf8(path)).c_str()); }
    // The file's button is hidden and its slot released: its set could not be read.
    void HideAndReleaseButton(const std::u16string &path) {
        Record(("HideAndReleaseButton " + cvplat::Utf16ToUtf8(path)).c_str());
    }
    // Saves the active tag set without asking: to the document's TagSet tree file until the chooser keeps
    // its sets' files itself.
    void SaveTagSetAuto() {
        Record("SaveTagSetAuto");
        if (CCorvaneDoc *doc = GetCorvaneDoc(); doc && !doc->m_strActiveTreePath.empty())
            doc->SaveActiveTree(doc->m_strActiveTreePath.c_str());
    }
};
