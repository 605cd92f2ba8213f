// The module update dialog over many search-information records, on Qt's offscreen platform: the opening
// that fills one row per record from its particulars, then a sort by a numeric column ("Number of Nodes")
// and by a text column ("Tag Prefix"), each way. Argument: the number of records (5,000 by default).
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/modules.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/param_values.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "vocabweb/tag_prop_update_dlg.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Finds the named parameter under particulars and makes it when the lookup gives 0, so the first
// record creates what the catalogue lacks and later ones reuse it. Returns 0 if neither works.
std::uint32_t Particular(const char *name, std::uint32_t particulars) {
    std::uint32_t found = CvDbE_LookUpKeyword(name, particulars, 0, 0, 0);
    if (!found) {
        perTreenode *record = nullptr;
        found = CvDbE_MakeKeywordNode(name, 0, particulars, &record, 0, 0, 0, 3);
        // A call that returns 0 may still have filled in record, and the keyword is then taken
        // from there.
        if (!found && record)
            found = record->keyword;
        // Only a parameter made here is typed as text. One that was found keeps its own type, and
        // AddRecord chooses between number and string by that type.
        if (perTreenode *made = found ? CvDbu_GetTS(found) : nullptr) {
            made->param_type = CV_PT_TEXT;
            made->node_type = CV_NT_PARAM_NODE;
        }
    }
    return found;
}

// One record: a URI, a prefix of mixed case and a node count, each as the catalogue types its parameter.
void AddRecord(int i, std::uint32_t particulars, CV_KWLIST_STRUCT_T &updatables) {
    // The name part v0, v1 and so on keeps the URIs distinct, while the last version number only
    // cycles through 1 to 9.
    char uri[300] = {};
    CvMarkup_MakeUri("mary", ("v" + std::to_string(i)).c_str(), 1, 1 + i % 9, uri, sizeof uri, 0);
    // Odd i gives a lower-case letter and even i an upper-case one, followed by a scattered
    // number: i = 1 gives n7919, i = 2 gives A5831. The rows therefore do not arrive already
    // sorted.
    const std::string prefix =
        std::string(1, static_cast<char>((i * 7) % 2 ? 'a' + (i * 13) % 26 : 'A' + (i * 13) % 26)) +
        std::to_string((i * 7919) % 10007);
    // The node counts are scattered too: 0, 4738 and 9476 for the first three records.
    const std::pair<const char *, std::string> values[] = {{"namespace_uri", uri},
                                                           {"preferred_prefix", prefix},
                                                           {"total_num_nodes", std::to_string((i * 104729) % 99991)},
                                                           {"lang_published", "en"},
                                                           {"contributor_id", "mary"}};
    char path[64];
    std::snprintf(path, sizeof path, "/bench/descriptions/r%06d.jpg", i);
    std::u16string wide(path, path + std::strlen(path));
    const std::uint32_t image = CvDbE_SpecifyImageFilenameU(wide.c_str(), u'/', 0);
    CV_TAGS_T tags{};
    CvMarkup_AugmentTags(&tags, 0, 0, 0, 0);
    for (const auto &[name, text] : values) {
        const std::uint32_t keyword = Particular(name, particulars);
        const perTreenode *record = CvDbu_GetTS(keyword);
        // An integer parameter carries its number in the value itself; every other type carries a
        // pointer to a string, cast to an integer. Mixing the two would make a number be read as
        // an address.
        if (record && (record->param_type == CV_PT_S_INTEGER || record->param_type == CV_PT_US_INTEGER)) {
            CvMarkup_AugmentTags(&tags, keyword, 0, std::strtoull(text.c_str(), nullptr, 10), 0);
            continue;
        }
        // The extra byte is for the terminator, which memcpy leaves out, so the string's end rests
        // on the allocation being zero-filled.
        auto *copy = static_cast<char *>(CvMarkup_Calloc(static_cast<std::int32_t>(text.size() + 1), 1, "bdrv"));
        std::memcpy(copy, text.c_str(), text.size());
        CvMarkup_AugmentTags(&tags, keyword, 0, reinterpret_cast<std::uintptr_t>(copy), 0);
    }
    // The tags must reach the image before the local list is released.
    CvDbE_MoveImage(image, 0, &tags);
    CvMarkup_ReleaseTags(&tags);
    CvMarkup_ModifyKwList(&updatables, image, CTagPropUpdateDlg::kOwnParticulars, CV_KW_APPEND, "bupd");
}

// Builds the records outside the measured time, then times the opening and four sorts. Returns 1
// if the dialog cannot be created or its row count differs from count, so a partly filled list
// does not pass as a fast one.
int Bench(int count) {
    CCorvaneDoc doc;
    doc.OnNewDocument();
    const std::uint32_t root =
        CvDbs_FindUniverseRootForNamespace(0, "cvsid", CV_VOCABULARY_BASE "/c/v/in/cvinc/cvsid_01_001.cvtv", 0, 0,
                                           CV_NS_VOCABULARY, 0, 0, nullptr, nullptr, nullptr);
    const std::uint32_t particulars = Particular("particulars", root);
    CV_KWLIST_STRUCT_T updatables{0, 0, 1, nullptr, nullptr};
    for (int i = 0; i < count; ++i)
        AddRecord(i, particulars, updatables);

    CTagPropUpdateDlg dlg(&doc);
    // Set before Create, since the opening being timed fills the rows from this list.
    dlg.m_pUpdatables = &updatables;
    auto start = Clock::now();
    if (!dlg.Create(CTagPropUpdateDlg::IDD, nullptr))
        return 1;
    dlg.GetWidget()->show();
    // Pending events are handled inside the measured time, so layout and painting count towards
    // the opening.
    QApplication::processEvents();
    const double fill = Ms(start);
    const int rows = dlg.m_wndModules.GetItemCount();

    double sorts[4] = {};
    // SortOnColumn takes no direction. Each column is passed twice running, and the results are
    // printed as ascending, then descending.
    const int columns[4] = {CTagPropUpdateDlg::kColNodes, CTagPropUpdateDlg::kColNodes, CTagPropUpdateDlg::kColPrefix,
                            CTagPropUpdateDlg::kColPrefix};
    for (int i = 0; i < 4; ++i) {
        start = Clock::now();
        dlg.SortOnColumn(columns[i]);
        QApplication::processEvents();
        sorts[i] = Ms(start);
    }
    std::printf("update dialog: %d records, %d rows\n", count, rows);
    std::printf("opening and filling:                 %8.1f ms\n", fill);
    std::printf("sort Number of Nodes, ascending:     %8.1f ms\n", sorts[0]);
    std::printf("sort Number of Nodes, descending:    %8.1f ms\n", sorts[1]);
    std::printf("sort Tag Prefix, ascending:          %8.1f ms\n", sorts[2]);
    std::printf("sort Tag Prefix, descending:         %8.1f ms\n", sorts[3]);
    // The dialog holds a pointer to updatables, so it goes before the list is freed.
    dlg.DestroyWindow();
    CvMarkup_FreeKwList(&updatables);
    return rows == count ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    // Text that is not a number reads as 0 and is raised to 1.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_update_dialog_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    // The document and dialog live inside Bench, so they are gone before the sandbox folder is
    // removed, while the QApplication still exists.
    const int result = Bench(count);
    std::filesystem::remove_all(dir);
    return result;
}
