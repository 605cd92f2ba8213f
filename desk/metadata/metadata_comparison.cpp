// RunMetadataComparisonTest and its list runner: the tree is built and pruned as the metadata engine does,
// on the document's tree, from the store's parser and the file's compartments.
#include "metadata/metadata_comparison.h"

#include "cvmarkup/kwlist.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/messages.h"
#include "cvstore/metadata_packet.h"
#include "cvstore/parsed_params.h"
#include "cvstore/tree_item_removal.h"
#include "cvstore/xml_reader.h"
#include "cvtagio/cvtagio.h"
#include "document/corvanedoc.h"
#include "metadata/file_compartments.h"
#include "metadata/metadata_tree_ctrl.h"
#include "metadata/metadata_tree_rebuild.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "shell/cv_utils.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char16_t *kComparisonRoot = u"comparison root";

// The top-level item of an earlier comparison, else a new one: runs from a list reuse one item.
HTREEITEM ComparisonRoot(CMetadataTreeCtrl &tree) {
    for (HTREEITEM item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item))
        if (tree.GetItemText(item) == kComparisonRoot)
            return item;
    return tree.InsertItem(kComparisonRoot, TVI_ROOT, TVI_LAST);
}

// Every compartment the file has, parsed under root; the handlers collect their values.
void ReadFileInto(CCorvaneDoc &doc, CMetadataTreeCtrl &tree, HTREEITEM root, LPCWSTR path, CV_KWLIST_STRUCT_T &handlers,
                  CV_TAGS_T &tags, CV_ERROR_STRUCT_T &errors) {
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(path, u"a", u"r", 1);
    if (!file)
        return;
    std::array<char *, 8> texts{};
    std::int32_t mp3 = 0;
    std::uint32_t present = 0;
    ExtractFileCompartments(&doc, texts.data(), file, &mp3, path, 0, 0, 0, &present, -1);
    CvTagIoClose(file, nullptr, 0, nullptr);
    for (char *&text : texts) {
        if (!text)
            continue;
        // The reader blanks bad elements in place; the compartment texts are shared.
        std::string copy(text);
        const CvDocLanguageEntry &ui = doc.m_Languages[LANG_UI];
        CvDbE_ProcessXMLString(copy.data(), &tree, root, 0, '0', u"comparison", 0, -1, 0, &errors, nullptr,
                               reinterpret_cast<intptr_t>(&tags), 0, 0, 0, 0, ui.text.c_str(), ui.utf8,
                               &doc.m_AdditionalUserNames, 1, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               static_cast<uint32_t>(doc.m_nParseOptions), 0, 0, doc.m_Languages[LANG_MODERATION].utf8,
                               0, nullptr, 0);
        CvMarkup_xml_free(text);
        text = nullptr;
    }
    CvDbE_ProcessParsedParams('5', nullptr, &handlers, &tree, 0, &tags, &errors, nullptr, doc.m_Languages[LANG_UI].utf8,
                              nullptr, nullptr, 0, nullptr, static_cast<std::uint32_t>(doc.m_nParseOptions));
}

} // namespace

void RunMetadataComparisonTest(CCorvaneDoc *doc, LPCWSTR first, LPCWSTR second, LPCWSTR output) {
    if (!doc || !first || !second || !output)
        return;
    // The tree of the focus file, as the pane shows it.
    const int focus = doc->m_pPictureView ? doc->m_pPictureView->m_focusSlot : 0;
    CMetadataTreeCtrl *tree = doc->m_pMetadataTreeView ? doc->m_pMetadataTreeView->GetTree(focus + 1) : nullptr;
    if (!tree)
        return;
    CV_KWLIST_STRUCT_T handlers{0, 0, 1, nullptr, nullptr};
    CvDbE_InitParsedParams(&handlers, "ipa4");
    const HTREEITEM root = ComparisonRoot(*tree);
    CvDbu_ClearSubTree(tree, root, 2, 1, 1, nullptr, nullptr);
    CV_TAGS_T tags{};
    CV_ERROR_STRUCT_T errors{};
    for (const LPCWSTR path : {first, second})
        ReadFileInto(*doc, *tree, root, path, handlers, tags, errors);
    CvDbE_FlushParsedParams(&handlers);
    CvMarkup_ReleaseTags(&tags);
    if (errors.count > 0)
        ShowErrorList(errors.count, const_cast<const LPCWSTR *>(errors.items), doc);
    CvDbu_FreeErrorList(&errors);

    // What the second file changed or removed is dropped; what both agree on, and what either alone
    // brought, stays.
    PruneMetadataTree(tree, root, 0, 0);
    std::array<char *, 8> texts{};
    CvDb_CreateXMLFromMetadata(nullptr, root, tree, texts.data(), 0, 0, 0, 0, 0, doc->m_Languages[LANG_UI].text.c_str(),
                               "cOmP", nullptr, 0xFF, 0, 0, doc->m_Languages[LANG_UI].utf8, 0, 0);
    if (std::FILE *out = std::fopen(cvplat::Utf16ToUtf8(output).c_str(), "w")) {
        std::fputs("<xml>\n", out);
        for (const char *text : texts)
            if (text)
                std::fprintf(out, "%s\n\n", text);
        std::fputs("</xml>\n", out);
        std::fclose(out);
    }
    for (char *text : texts)
        if (text)
            CvMarkup_xml_free(text);
}

int RunMetadataComparisonList(CCorvaneDoc *doc, LPCWSTR listPath) {
    std::ifstream list(cvplat::Utf16ToUtf8(listPath ? listPath : u""));
    int run = 0;
    for (std::string line; std::getline(list, line);) {
        std::istringstream fields(line);
        std::vector<std::u16string> paths;
        for (std::string path; paths.size() < 4 && fields >> path;)
            paths.push_back(cvplat::Utf8ToUtf16(path));
        if (paths.size() < 4)
            break;
        RunMetadataComparisonTest(doc, paths[0].c_str(), paths[1].c_str(), paths[2].c_str());
        RunMetadataComparisonTest(doc, paths[1].c_str(), paths[0].c_str(), paths[3].c_str());
        ++run;
    }
    return run;
}
