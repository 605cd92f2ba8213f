// The keyword operation tests' fixture: the shared tagging fixture with an All Tags tree beside the
// TagSet tree, and the steps every test takes (an item recorded, undone and redone) and the state it
// compares (tree dumps as the store writes them).
#pragma once

#include "all_tags_items.h"
#include "cvmarkup/memory.h"
#include "cvstore/keyword_creation.h"
#include "cvstore/keyword_destruction.h"
#include "cvstore/keyword_tables.h"
#include "cvstore/param_model.h"
#include "cvstore/store_dumps.h"
#include "cvstore/string_properties.h"
#include "cvstore/tree_item_removal.h"
#include "tagging_fixture.h"
#include "tagtrees/saved_tree_items.h"
#include "tagtrees/tag_tree_view.h"

#include <cstdio>
#include <optional>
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
        PutTagSetAgain();
    }
    void TearDown() override {
        allTagsView_.DestroyWindow();
        doc_.m_pTagTreeView = nullptr;
        TaggingFixture::TearDown();
    }

    CTagTreeCtrl &allTags() { return allTagsView_.m_tree; }

    // The text of the property in exactly that language, or nothing when it has none.
    static std::optional<std::u16string> Text(std::uint32_t keyword, const char *language,
                                              const char *property = "friendly_name") {
        char16_t *text = CvDbE_GetFriendlyString(keyword, language, 1, "test", nullptr, 0, property);
        if (!text)
            return std::nullopt;
        std::u16string out = text;
        void *p = text;
        CvMarkup_Free(&p);
        return out;
    }

    // A vocabulary as the store holds it: each live keyword below the keyword with its name, types, fields and
    // friendly names in three languages, in child order.
    static std::string ZooState(std::uint32_t keyword, const std::string &indent = {}) {
        std::string out;
        for (std::uint32_t c = CvDbu_LookupKeywordChilds(keyword); c != 0; c = CvDbu_LookupKeywordSibling(c)) {
            const perTreenode *n = CvDbu_GetTS(c);
            if (n && !(n->node_flags & CV_NF_DEAD)) {
                out += indent + CvDbE_GetKeywordName(c) + " type " + std::to_string(n->node_type) + "/" +
                       std::to_string(n->initial_node_type) + " param " + std::to_string(n->param_type) + "/" +
                       std::to_string(n->data_type) + " compartment " + std::to_string(n->compartment) + " bag " +
                       std::to_string(n->bag_type) + " flags " + std::to_string(n->node_flags) + "/" +
                       std::to_string(n->node_flags2);
                for (const char *language : {"en", "de", "fr"})
                    out += std::string(" ") + language + "=" + cvplat::Utf16ToUtf8(Text(c, language).value_or(u"-"));
                out += "\n" + ZooState(c, indent + "  ");
            }
            if (CvDbu_LookupKeywordSibling(c) == c)
                break;
        }
        return out;
    }
    // Destroys the keyword (its tree items first) and makes a keyword of the same name below the parent,
    // which gets another number: the destroyed keyword keeps its slot. Returns the new keyword.
    std::uint32_t MakeAnew(std::uint32_t keyword, std::uint32_t parent, const char16_t *name) {
        perTreenode *node = TaggingData::Node(keyword);
        if (node && node->active_tree_item)
            CvDbu_ClearSubTree(data_.tagSet, node->active_tree_item, 1, 0, 1, &allTags(), nullptr);
        if (node && node->all_tags_item)
            CvDbu_ClearSubTree(&allTags(), node->all_tags_item, 3, 0, 1, &allTags(), nullptr);
        EXPECT_EQ(CvDbE_DestroyKeyword(keyword, 1, 0), 0);
        return MakeNode(parent, name, CV_NT_BUTTON);
    }

    // Makes a keyword of the name and node type below the parent, as the All Tags pane makes a new node
    // there. Returns it, or 0.
    std::uint32_t MakeNode(std::uint32_t parent, const char16_t *name, int type) {
        perTreenode *under = TaggingData::Node(parent);
        std::u16string label = name;
        HTREEITEM item = CvDb_MakeNewNode(&allTags(), under ? under->all_tags_item : nullptr, 0, parent, label.data(),
                                          nullptr, type, CV_TREE_ALL_TAGS, &allTags(), data_.tagSet, 0, TVI_LAST, "en",
                                          &doc_.m_AdditionalUserNames, nullptr, nullptr, "username", nullptr);
        perTreenode *made = item ? TreeNodeOf(allTags().GetItemData(item)) : nullptr;
        EXPECT_NE(made, nullptr);
        return made ? made->keyword : 0;
    }

    // Puts the TagSet tree in again beside the All Tags tree, so that the check marks there are those its
    // entries set, and finds the fixture's TagSet items anew.
    void PutTagSetAgain() {
        CV_KWLIST_STRUCT_T saved{0, 0, 1, nullptr, nullptr};
        SaveTreeItems(data_.tagSet, data_.tagSetRoot, 0, &saved, "sea0");
        CvDbu_ClearSubTree(data_.tagSet, data_.tagSetRoot, 1, 1, 1, &allTags(), nullptr);
        if (HTREEITEM top = allTags().GetRootItem())
            allTags().SetCheckRecursive(top, TRUE, FALSE);
        RestoreTreeItems(&doc_, data_.tagSet, data_.tagSetRoot, &allTags(), &saved, nullptr, nullptr);
        CvMarkup_FreeKwAllocList(&saved);
        CTreeCtrl &tagSet = *data_.tagSet;
        data_.setAnimals = TaggingData::Find(tagSet, data_.animals);
        data_.setDog = TaggingData::Find(tagSet, data_.dog);
        data_.setCat = TaggingData::Find(tagSet, data_.cat);
        data_.setBirds = TaggingData::Find(tagSet, data_.birds);
        data_.setOwl = TaggingData::Find(tagSet, data_.owl);
        data_.setPlaces = TaggingData::Find(tagSet, data_.places);
        data_.setParis = TaggingData::Find(tagSet, data_.paris);
        data_.setColour = TaggingData::Find(tagSet, data_.colour);
    }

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
        for (HTREEITEM item = first ? first : allTags().GetRootItem(); item;
             item = allTags().GetNextSiblingItem(item)) {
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
