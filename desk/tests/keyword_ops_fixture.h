// The keyword operation tests' fixture: the shared tagging fixture with an All Tags tree beside the
// TagSet tree, and the steps every test takes (an item recorded, undone and redone) and the state it
// compares (tree dumps as the store writes them).
#pragma once

#include "all_tags_items.h"
#include "cvstore/store_dumps.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_tree_view.h"

#include <cstdio>
#include <string>

namespace desktest {

class KeywordOpsFixture : public TaggingFixture {
protected:
    void SetUp() override {
        TaggingFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The pane's window, so that it knows its document as the pane in the program does.
        allTagsView_.SetDocument(&doc_);
        ASSERT_TRUE(allTagsView_.Create(nullptr, u"all tags", 0, RECT{0, 0, 300, 400}, nullptr, 0));
        ASSERT_EQ(doc_.m_pTagTreeView, &allTagsView_);
        allTags().DeleteAllItems();
        allTagsRoot_ = FillAllTags(allTags(), data_);
        // What the TagSet tree holds shows in the All Tags tree as check marks.
        for (std::uint32_t k : {data_.animals, data_.dog, data_.cat, data_.birds, data_.owl, data_.places, data_.paris,
                                data_.colour, data_.red, data_.blue})
            allTags().SetCheck(TaggingData::Node(k)->all_tags_item, TRUE);
    }
    void TearDown() override {
        allTagsView_.DestroyWindow();
        doc_.m_pTagTreeView = nullptr;
        TaggingFixture::TearDown();
    }

    CTagTreeCtrl &allTags() { return allTagsView_.m_TreeCtrl; }

    // Records the operation at the undo position; returns the item's index.
    int Record(std::uint32_t keyword, std::uint64_t newValue, std::uint64_t secondValue, int operation,
               int variant = 0) {
        const int index = doc_.m_nUndoPosition;
        doc_.ApplyKeywordChange(&doc_.m_nUndoPosition, 1, keyword, newValue, secondValue, operation, variant);
        return index;
    }
    void Undo(int index) { doc_.ApplyKeywordChange(&index, 2, 0, 0, 0, 0, 0); }
    void Redo(int index) { doc_.ApplyKeywordChange(&index, 3, 0, 0, 0, 0, 0); }

    // The tree below the item as CvDbT_DumpTree writes it: labels, data and states.
    std::string Dump(CTreeCtrl &tree, HTREEITEM item, const char *name) {
        const auto file = dir_.path() / name;
        std::FILE *out = std::fopen(file.c_str(), "w");
        EXPECT_NE(out, nullptr);
        CvDbT_DumpTree({&tree, item, 0, out}); // depth 0 closes the file
        return cvtest::ReadFile(file);
    }
    std::string TagSetDump(const char *name) { return Dump(*data_.tagSet, data_.tagSetRoot, name); }
    std::string AllTagsDump(const char *name) { return Dump(allTags(), allTagsRoot_, name); }
    // The check marks of the All Tags tree, item by item in tree order.
    std::string Checks(HTREEITEM first = nullptr) {
        std::string out;
        for (HTREEITEM item = first ? first : allTags().GetRootItem(); item; item = allTags().GetNextSiblingItem(item)) {
            out += cvplat::Utf16ToUtf8(allTags().GetItemText(item)) + (allTags().GetCheck(item) ? "+ " : "- ");
            if (HTREEITEM child = allTags().GetChildItem(item))
                out += "(" + Checks(child) + ") ";
        }
        return out;
    }

    CTagTreeView allTagsView_;
    HTREEITEM allTagsRoot_ = nullptr;
};

} // namespace desktest
