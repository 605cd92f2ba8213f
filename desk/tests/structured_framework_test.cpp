// Bringing the structured framework up to date: the framework's root made sure of, both of its vocabularies
// handed on for download inside one group of the undo list, and the group's redraw.
#include "cvmarkup/uris.h"
#include "cvstore/namespaces.h"
#include "cvstore/undo.h"
#include "document/corvanedoc.h"
#include "first_run.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kFramework = CV_VOCABULARY_BASE "/c/v/in/cvinc/cvinc_sf_01_001.cvtv";
const std::string kOutOfTen = CV_VOCABULARY_BASE "/c/v/in/cvinc/Out_Of_Ten_01_001.cvtvm";

// Notes each list UpdateVocabulary is handed, and whether a group of the undo list was open then.
class FrameworkDoc : public CCorvaneDoc {
public:
    struct Update {
        std::vector<std::pair<std::string, std::uintptr_t>> entries;
        int flag = 0;
        bool inOpenGroup = false;
    };
    std::vector<Update> updates;
    // Replaces the base method without calling it, so the lists are only recorded here. Each key
    // is a pointer to a C string, copied into a std::string so that the record does not depend on
    // the caller's list.
    void UpdateVocabulary(CV_KWLIST_STRUCT_T *list, int, const char *, int flag) override {
        Update update;
        for (int i = 0; i < list->count; ++i)
            update.entries.emplace_back(reinterpret_cast<const char *>(list->keys[i]), list->values[i]);
        update.flag = flag;
        const CV_KWLIST_STRUCT_T &undo = m_UndoList.list;
        // A group counts as open when the begin index points at an opener and the undo position is
        // at the end of the list. The bounds test comes first so that values is not read past its
        // end.
        update.inOpenGroup = m_nUndoBeginIndex < undo.count && undo.values[m_nUndoBeginIndex] == CV_UNDO_OPENER &&
                             m_nUndoPosition == undo.count;
        updates.push_back(std::move(update));
    }
};

TEST(StructuredFramework, BothVocabulariesAreUpdatedAsOneGroupRedrawnBySubtree) {
    desktest::Sandbox sandbox(desktest::Sandbox::kFirstRun);
    FrameworkDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    std::vector<std::pair<int, int>> rebuilds;
    // Collects the redraw requests, so the test can check their number as well as their arguments.
    doc.m_OnRebuildTagTrees = [&](int reason, int code) { rebuilds.emplace_back(reason, code); };

    doc.LoadStructuredFramework("user7");

    EXPECT_NE(CvDbs_GetRoot(kFramework.c_str()), 0u) << "the framework's root is there";
    ASSERT_EQ(doc.updates.size(), 1u);
    const FrameworkDoc::Update &update = doc.updates[0];
    // The order counts too: the framework comes first, then the Out_Of_Ten vocabulary, each with
    // the value 1.
    EXPECT_EQ(update.entries, (std::vector<std::pair<std::string, std::uintptr_t>>{{kFramework, 1}, {kOutOfTen, 1}}))
        << "whole URIs, even where they are longer than the usual block";
    EXPECT_EQ(update.flag, 1);
    EXPECT_TRUE(update.inOpenGroup);

    const CV_KWLIST_STRUCT_T &undo = doc.m_UndoList.list;
    ASSERT_GT(undo.count, 0);
    // Once the call is over, the group must be shut: the last entry is a closer, and its key
    // points at the record holding the group's description.
    ASSERT_EQ(undo.values[undo.count - 1], static_cast<std::uintptr_t>(CV_UNDO_CLOSER));
    const auto *closer = reinterpret_cast<const CV_UNDO_CLOSER_T *>(undo.keys[undo.count - 1]);
    EXPECT_EQ(std::u16string(closer->description), u"Update Vocabularies");
    // Two vocabularies, yet a single redraw for the whole group.
    EXPECT_EQ(rebuilds, (std::vector<std::pair<int, int>>{{1, 207}}));
    EXPECT_EQ(doc.m_nUndoPosition, undo.count);
}

} // namespace
