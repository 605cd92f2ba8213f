// The history combo box against the profile of a registry in a temporary folder: the list kept most
// recent first, what is written and deleted on saving, and what is read back.
#include "controls/history_combo.h"
#include "cvplatform/registry.h"

#include "cvtest/support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// Saved entries are values named with this prefix and four digits, so FindInTreeHistory0000 is the
// top of the list. The bare prefix is a value of its own. ValueNames spells the section's full key
// path out again, so a change here or to the profile key must be made there too.
constexpr const char16_t *kSection = u"Settings";
constexpr const char16_t *kPrefix = u"FindInTreeHistory";

struct HistoryCombo : ::testing::Test {
    void SetUp() override {
        // Comes before the first profile call, so that what the tests read and write goes to the
        // temporary folder.
        cvplat::SetRegistryLocations({dir.path() / "user", dir.path() / "machine"});
        cvplat::SetProfileKey(u"Corvane", u"HistoryTest");
        ASSERT_TRUE(parent.Create(nullptr, u"dialog", 0, RECT{0, 0, 300, 100}, nullptr, 0));
    }
    // Runs before the members are destroyed, so the registry no longer points into dir when dir
    // goes.
    void TearDown() override { cvplat::SetRegistryLocations({}); }

    static std::vector<std::u16string> Entries(CHistoryCombo &combo) {
        std::vector<std::u16string> out;
        for (int i = 0; i < combo.Combo().GetCount(); ++i) {
            std::u16string text;
            combo.Combo().GetLBText(i, text);
            out.push_back(text);
        }
        return out;
    }
    // The names of the section's values, as the registry lists them.
    static std::set<std::u16string> ValueNames() {
        std::set<std::u16string> names;
        HKEY key = nullptr;
        // A section that was never written has no key, and gives an empty set.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Corvane\\HistoryTest\\Settings", 0, KEY_READ, &key) != 0)
            return names;
        for (DWORD i = 0;; ++i) {
            char16_t name[256];
            // RegEnumValueW takes the buffer's size here and puts the name's length in its place,
            // so it is set anew for each value.
            DWORD length = 256;
            if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0)
                break;
            names.emplace(name, length);
        }
        RegCloseKey(key);
        return names;
    }

    cvtest::TempDir dir{"history_combo"};
    CWnd parent;
};

TEST_F(HistoryCombo, AnAddedTextGoesOnTopOnceTrimmedAndSelected) {
    CHistoryCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWN, RECT{0, 0, 200, 24}, &parent, 1));
    for (const char16_t *text : {u"x", u"abc", u"y"})
        combo.AddString(text);
    combo.LoadHistory(kSection, kPrefix, TRUE, nullptr);

    // The list is x, abc, y. The blanks are trimmed, abc is found in second place and moves up
    // instead of being added again, which gives abc, x, y.
    EXPECT_EQ(combo.AddString(u" abc "), 0);
    EXPECT_EQ(Entries(combo), (std::vector<std::u16string>{u"abc", u"x", u"y"}));
    EXPECT_EQ(combo.Combo().GetCurSel(), 0);
    EXPECT_EQ(combo.GetWindowText(), u"abc");
    EXPECT_EQ(combo.AddString(u"   "), -1);
    EXPECT_EQ(Entries(combo).size(), 3u);
}

TEST_F(HistoryCombo, SavingWritesAtMostTheMaximumAndDeletesStaleValues) {
    // With a maximum of 3 the save uses numbers 0000 to 0002, so these are the first two past the
    // end.
    for (const char16_t *name : {u"FindInTreeHistory0003", u"FindInTreeHistory0004"})
        cvplat::WriteProfileString(kSection, name, u"stale");
    CHistoryCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWN, RECT{0, 0, 200, 24}, &parent, 1));
    combo.SetMaxHistoryItems(3);
    for (const char16_t *text : {u"a", u"b", u"c", u"d"})
        combo.AddString(text);
    ASSERT_EQ(Entries(combo).size(), 4u);
    combo.LoadHistory(kSection, kPrefix, TRUE, nullptr);
    combo.SetWindowText(u"typed");
    combo.SaveHistory(FALSE);

    std::set<std::u16string> numbered;
    // The length check keeps out the bare prefix, which the save writes as well.
    for (const std::u16string &name : ValueNames())
        if (name.size() == std::u16string_view(kPrefix).size() + 4 && name.starts_with(kPrefix))
            numbered.insert(name);
    EXPECT_EQ(numbered,
              (std::set<std::u16string>{u"FindInTreeHistory0000", u"FindInTreeHistory0001", u"FindInTreeHistory0002"}));
    // Also shows that the typed text was not put on top of the list: typed, a, b would have left b
    // under this number.
    EXPECT_EQ(cvplat::GetProfileString(kSection, u"FindInTreeHistory0002"), u"c");
    // Without a current-item key the current text is kept under the prefix itself.
    EXPECT_EQ(cvplat::GetProfileString(kSection, kPrefix), u"typed");
}

TEST_F(HistoryCombo, LoadingStopsAtTheFirstEmptyValueAndRestoresTheText) {
    cvplat::WriteProfileString(kSection, u"FindInTreeHistory0000", u"one");
    cvplat::WriteProfileString(kSection, u"FindInTreeHistory0001", u"two");
    cvplat::WriteProfileString(kSection, u"FindInTreeHistory0002", u"");
    // Lies behind the empty 0002, so it must not turn up in the list.
    cvplat::WriteProfileString(kSection, u"FindInTreeHistory0003", u"four");
    cvplat::WriteProfileString(kSection, u"Current", u"half typed");
    CHistoryCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWN, RECT{0, 0, 200, 24}, &parent, 1));
    EXPECT_EQ(combo.LoadHistory(kSection, kPrefix, TRUE, u"Current"), u"half typed");
    EXPECT_EQ(Entries(combo), (std::vector<std::u16string>{u"one", u"two"}));
    // Not in the list: it stays in the edit field, with nothing selected.
    EXPECT_EQ(combo.GetWindowText(), u"half typed");
    EXPECT_EQ(combo.Combo().GetCurSel(), -1);

    // Nothing is read without a section, and the saved state is left as it was.
    CHistoryCombo none;
    EXPECT_EQ(none.LoadHistory(nullptr, kPrefix), u"");
    EXPECT_EQ(none.LoadHistory(u"", kPrefix), u"");
    // This combo has neither a window nor a section, so saving must write and delete nothing.
    none.SaveHistory();
    EXPECT_EQ(cvplat::GetProfileString(kSection, u"FindInTreeHistory0000"), u"one");
}

TEST_F(HistoryCombo, FoldersThatWentAreSkippedWhenExistenceIsChecked) {
    const std::filesystem::path kept = dir.path() / "kept";
    const std::filesystem::path gone = dir.path() / "gone";
    std::filesystem::create_directories(kept);
    std::filesystem::create_directories(gone);
    // The missing folder comes first on purpose: unlike an empty value it is passed over, and
    // loading goes on to 0001.
    cvplat::WriteProfileString(u"FolderHistory", u"Folder0000", gone.u16string().c_str());
    cvplat::WriteProfileString(u"FolderHistory", u"Folder0001", kept.u16string().c_str());
    std::filesystem::remove(gone);

    CHistoryCombo combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWN, RECT{0, 0, 200, 24}, &parent, 1));
    combo.SetMaxHistoryItems(50);
    // Set before LoadHistory, since the check is made while the values are read.
    combo.SetCheckAccess(TRUE);
    combo.SetDropSize(20);
    combo.LoadHistory(u"FolderHistory", u"Folder", TRUE, nullptr);
    EXPECT_EQ(Entries(combo), std::vector<std::u16string>{kept.u16string()});
    EXPECT_EQ(combo.GetMinVisible(), 20);
}

} // namespace
