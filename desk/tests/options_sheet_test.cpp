// The options sheet with its General and TAP Interface pages over a document: what OK, Apply and Cancel
// write into "cvdesk.ini" (read back line by line with Python), the time zones, the languages, the TAP
// page's navigation code, ranges, summary tab and font; and in the running program the sheet from the Tools
// menu, grabbed to PNGs, whose OK changes the TAP pane. Pictures go to artefacts/.
#include "file_dialog_typing.h"
#include "controls/tag_button.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvplatform/ipc.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/tree_presentation.h"
#include "cvtest/gui.h"
#include "cvtest/support.h"
#include "dialog_answer.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "first_run.h"
#include "running_frame.h"
#include "setup/options_dlg_sheet.h"
#include "shell/corvane_app.h"
#include "tagging/tabview.h"
#include "tagging_fixture.h"
#include "tagtrees/tag_tree_view.h"
#include "tagtrees/tap_layout.h"
#include "tree_view_items.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// The keys and values of the settings file, read by Python's line match rather than by our reader.
std::map<std::string, std::string> IniValues(const fs::path &ini) {
    const cvtest::RunResult read = cvtest::Run({"python3", "-c",
                                                "import re,sys\nfor line in open(sys.argv[1], encoding='utf-8'):\n"
                                                "    m = re.match(r'^(\\S+)\\s+(.*)$', line.rstrip('\\n'))\n"
                                                "    if m: print(m.group(1) + '=' + m.group(2).strip('\"'))",
                                                ini.string()});
    EXPECT_EQ(read.exitCode, 0);
    std::map<std::string, std::string> values;
    std::size_t start = 0;
    while (start < read.out.size()) {
        const std::size_t end = read.out.find('\n', start);
        const std::string line = read.out.substr(start, end - start);
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
        start = end == std::string::npos ? read.out.size() : end + 1;
    }
    return values;
}

// The keys whose values differ between two readings.
std::vector<std::string> ChangedKeys(const std::map<std::string, std::string> &before,
                                     const std::map<std::string, std::string> &after) {
    std::vector<std::string> changed;
    for (const auto &[key, value] : after) {
        const auto it = before.find(key);
        if (it == before.end() || it->second != value)
            changed.push_back(key);
    }
    return changed;
}

// The message boxes the pages show, answered with OK.
struct Boxes {
    Boxes() {
        cvgui::SetMessageBoxHook([this](std::u16string_view, std::u16string_view text, UINT) {
            seen.emplace_back(text);
            return IDOK;
        });
    }
    ~Boxes() { cvgui::SetMessageBoxHook({}); }
    std::vector<std::u16string> seen;
};

// A click on the box of a check box, where the style draws it.
void ClickBox(CButton &button) {
    QAbstractButton *box = button.GetButton();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void Choose(CComboBoxView &view, int index) {
    view.Flush();
    QComboBox *combo = view.GetComboWidget();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

int IndexOfData(const CComboBox &combo, DWORD_PTR data) {
    for (int i = 0; i < combo.GetCount(); ++i)
        if (combo.GetItemData(i) == data)
            return i;
    return -1;
}

class OptionsSheet : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settingsOpen_);
        g_UserCfg.Save();
    }
    void TearDown() override { CvMarkup_SetOverrideNow(0); }
    fs::path Ini() const { return sandbox_.LogFolder().parent_path() / "cvdesk.ini"; }
    // Runs the sheet on the page; the script acts while it shows, and whatever is left open is cancelled.
    INT_PTR Run(int page, const std::function<void(COptionsDlgSheet &)> &script) {
        sheet_ = std::make_unique<COptionsDlgSheet>(u"Corvane Options", &doc_, nullptr, page);
        cvtest::Soon([this, script] {
            script(*sheet_);
            if (sheet_->GetWidget() && sheet_->GetWidget()->isVisible())
                sheet_->EndDialog(IDCANCEL);
        });
        return sheet_->DoModal();
    }
    std::uint32_t LanguagesKeyword() { return CvDbE_LookUpKeyword("languages", cvtips::AppVocabRoot(&doc_), 0, 0, 1); }

    desktest::Sandbox sandbox_{desktest::Sandbox::kFirstRun};
    bool settingsOpen_ = g_UserCfg.Open(Ini()) == 0;
    CCorvaneDoc doc_;
    std::unique_ptr<COptionsDlgSheet> sheet_;
};

TEST_F(OptionsSheet, OkAtOnceAppliesOnlyTheGeneralPageAndWritesOnlyTheDateFormats) {
    // A stored format that no entry has: the first entry's code takes its place.
    doc_.m_nDateFormat = 99;
    const auto before = IniValues(Ini());
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(Run(0, [](COptionsDlgSheet &sheet) { sheet.PressOk(); }), IDOK);
    EXPECT_EQ(sheet_->m_GeneralPage.m_bInitialized, 1);
    EXPECT_FALSE(sheet_->m_WhackATagPage.IsPageCreated());
    EXPECT_EQ(sheet_->m_WhackATagPage.m_bInitialized, 0);
    const auto after = IniValues(Ini());
    EXPECT_EQ(after.at("DateFormat"), "36");
    EXPECT_EQ(after.at("DateNoTimeFormat"), std::to_string(doc_.m_nDateNoTimeFormat));
    for (const std::string &key : ChangedKeys(before, after))
        EXPECT_TRUE(key == "DateFormat" || key == "DateNoTimeFormat") << key;
}

TEST_F(OptionsSheet, PagesArePartsOfTheSheetAndEscapeOnAPageCancelsTheSheet) {
    const auto before = IniValues(Ini());
    EXPECT_EQ(Run(1,
                  [](COptionsDlgSheet &sheet) {
                      QWidget *window = sheet.GetWidget();
                      ASSERT_EQ(sheet.GetTabWidget()->tabText(0), "General");
                      ASSERT_EQ(sheet.GetTabWidget()->tabText(1), "TAP Interface");
                      QWidget *page = sheet.m_WhackATagPage.GetWidget();
                      ASSERT_NE(page, nullptr);
                      EXPECT_FALSE(page->isWindow());
                      // The window shows the whole page, and has room for the pages not made yet.
                      EXPECT_TRUE(window->rect().contains(QRect(page->mapTo(window, QPoint(0, 0)), page->size())));
                      ClickBox(sheet.m_WhackATagPage.m_wndSkip);
                      QTest::keyClick(page, Qt::Key_Escape);
                      EXPECT_FALSE(window->isVisible());
                  }),
              IDCANCEL);
    EXPECT_TRUE(ChangedKeys(before, IniValues(Ini())).empty());
    // Enter on a page is the sheet's OK: the pages apply.
    EXPECT_EQ(Run(1,
                  [](COptionsDlgSheet &sheet) {
                      ClickBox(sheet.m_WhackATagPage.m_wndSkip);
                      QTest::keyClick(sheet.m_WhackATagPage.GetWidget(), Qt::Key_Return);
                  }),
              IDOK);
    EXPECT_EQ(IniValues(Ini()).at("AutoNavigationButtons"), "1");
}

TEST_F(OptionsSheet, ZoneArrowsStopAtTheEndsAndTheDisplayZoneShowsInTheDateEntries) {
    // 2010-03-15 12:00:00 UTC; the display zone 21 is 1.5 hours west.
    const std::uint64_t noon = CvMarkup_ParseDate("2010-03-15T12:00:00", 24, 0, 0);
    ASSERT_NE(noon, 0u);
    CvMarkup_SetOverrideNow(noon);
    doc_.m_nLocalTimeZone = 21;
    struct Case {
        int start;
        bool up;
        int index;
        const char16_t *text;
    };
    const Case cases[] = {
        {13, true, 14, u"-5:00"}, {23, true, 24, u"+0:00"},  {24, true, 25, u"+0:30"},  {1, false, 0, u"-12:00"},
        {0, false, 0, u"-12:00"}, {47, true, 48, u"+12:00"}, {48, true, 48, u"+12:00"},
    };
    Run(0, [&](COptionsDlgSheet &sheet) {
        CGeneralPage &page = sheet.m_GeneralPage;
        EXPECT_EQ(page.m_wndDisplayZone.GetWindowText(), u"-1:30");
        // The second format is code 22, the time as EXIF writes it.
        ASSERT_EQ(page.m_DateTimes.GetItemData(1), 22u);
        std::u16string text;
        page.m_DateTimes.GetLBText(1, text);
        EXPECT_EQ(text, u"2010:03:15 10:30:00");
        for (const Case &c : cases) {
            doc_.m_nDefaultInputTimezone = c.start;
            QSpinBox *spin = page.m_wndCameraZoneSpin.GetSpinBox();
            c.up ? spin->stepUp() : spin->stepDown();
            EXPECT_EQ(doc_.m_nDefaultInputTimezone, c.index) << c.start;
            EXPECT_EQ(page.m_wndCameraZone.GetWindowText(), c.text) << c.start;
        }
        // The arrows act at once and do not mark the page changed.
        EXPECT_EQ(page.m_bChanged, 0);
    });
}

TEST(OptionsLanguageCode, LanguageAndALocalizationShorterThanEightCharacters) {
    desktest::Sandbox sandbox(desktest::Sandbox::kFirstRun);
    CCorvaneDoc doc;
    const std::uint32_t languages = CvDbE_LookUpKeyword("languages", cvtips::AppVocabRoot(&doc), 0, 0, 1);
    const std::uint32_t en = CvDbE_LookUpKeyword("en", languages, 0, 0, 1);
    const std::uint32_t us = CvDbE_LookUpKeyword("US", en, 0, 0, 1);
    const std::uint32_t messages = CvDbE_LookUpKeyword("Messages", cvtips::AppVocabRoot(&doc), 0, 0, 1);
    ASSERT_NE(us, 0u);
    ASSERT_EQ(std::string(CvDbE_GetKeywordName(messages)).size(), 8u);
    EXPECT_EQ(LanguageCodeOf(en, us), "en-US");
    EXPECT_EQ(LanguageCodeOf(en, 0), "en");
    EXPECT_EQ(LanguageCodeOf(en, messages), "en");
    EXPECT_EQ(LanguageCodeOf(0, us), "");
}

TEST_F(OptionsSheet, TheTranslationDestinationAndTheUpdateCheckReachTheFileOnApply) {
    std::strcpy(doc_.m_Languages[LANG_MODERATION].utf8, "zz");
    doc_.m_nCheckForUpdates = 1;
    Run(0, [&](COptionsDlgSheet &sheet) {
        CGeneralPage &page = sheet.m_GeneralPage;
        const std::uint32_t languages = LanguagesKeyword();
        const std::uint32_t en = CvDbE_LookUpKeyword("en", languages, 0, 0, 1);
        const std::uint32_t us = CvDbE_LookUpKeyword("US", en, 0, 0, 1);
        // The list opens on Moderation Strings, whose unknown code shows English without a localization.
        EXPECT_EQ(page.m_Components.GetCurSel(), 4);
        ASSERT_GE(page.m_Languages.GetCurSel(), 0);
        EXPECT_EQ(page.m_Languages.GetItemData(page.m_Languages.GetCurSel()), en);
        EXPECT_EQ(page.m_Localizations.GetItemData(page.m_Localizations.GetCurSel()), 0u);
        EXPECT_EQ(page.m_wndCheckUpdates.GetCheck(), BST_CHECKED);

        Choose(page.m_wndComponent, 1);
        Choose(page.m_wndLanguage, IndexOfData(page.m_Languages, en));
        Choose(page.m_wndLocalization, IndexOfData(page.m_Localizations, us));
        ClickBox(page.m_wndCheckUpdates);
        EXPECT_TRUE(sheet.PressApply());
        const auto values = IniValues(Ini());
        EXPECT_EQ(values.at("TranslationLanguage"), "en-US");
        EXPECT_EQ(values.at("CheckForUpdates"), "0");
        EXPECT_STREQ(doc_.m_Languages[LANG_TRANSLATION].utf8, "en-US");
        EXPECT_EQ(page.m_bChanged, 0);
    });
}

TEST_F(OptionsSheet, SkillLevelAsksFirstAndPromptBoxesActAtOnce) {
    doc_.m_nGuiSkillLevel = 4;
    doc_.m_nConfirmFlags = 0;
    doc_.m_nPopUpMask = 0;
    Run(0, [&](COptionsDlgSheet &sheet) {
        CGeneralPage &page = sheet.m_GeneralPage;
        EXPECT_EQ(page.m_SkillLevels.GetCurSel(), 2);
        {
            desktest::DialogAnswer no(IDCANCEL);
            Choose(page.m_wndSkillLevel, 0);
            EXPECT_EQ(no.seen, 1);
            EXPECT_EQ(no.title, u"Change User's GUI Skill Level");
        }
        EXPECT_EQ(page.m_SkillLevels.GetCurSel(), 2);
        EXPECT_EQ(doc_.m_nGuiSkillLevel, 4);
        {
            desktest::DialogAnswer yes(IDOK);
            Choose(page.m_wndSkillLevel, 0);
            EXPECT_EQ(yes.seen, 1);
        }
        EXPECT_EQ(doc_.m_nGuiSkillLevel, 1);
        EXPECT_EQ(doc_.m_bDockablePanes, 0);
        EXPECT_EQ(page.m_wndDockablePanes.GetCheck(), BST_UNCHECKED);
        // The box of the question before moving on arms it again for this run, ticked or not.
        ClickBox(page.m_wndConfirmChanges);
        EXPECT_EQ(doc_.m_nConfirmFlags & kConfirmAskBeforeSaving, kConfirmAskBeforeSaving);
        // Reset brings every prompt back without marking the page.
        page.m_bChanged = 0;
        page.m_wndResetPrompts.GetButton()->click();
        EXPECT_EQ(doc_.m_nPopUpMask, -1);
        EXPECT_EQ(page.m_bChanged, 0);
    });
    // Cancelled, and still in force.
    EXPECT_EQ(doc_.m_nGuiSkillLevel, 1);
    EXPECT_EQ(doc_.m_nPopUpMask, -1);
}

TEST_F(OptionsSheet, ToolTipsComeFromEachPagesTableWithTheNoteForTheOtherControls) {
    // The tool tip a page gives for one of its controls.
    const auto tipOf = [](CWnd &page, CWnd &control) {
        NMTTDISPINFOW info{};
        info.hdr = NMHDR{control.GetSafeHwnd(), reinterpret_cast<UINT_PTR>(control.GetSafeHwnd()), TTN_NEEDTEXTW};
        page.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return std::u16string(info.lpszText ? info.lpszText : u"");
    };
    Run(0, [&](COptionsDlgSheet &sheet) {
        CGeneralPage &general = sheet.m_GeneralPage;
        EXPECT_EQ(tipOf(general, general.m_wndResetPrompts),
                  u"Click to clear \u201cDon\u2019t Show Again\u201d setting from all warnings and prompts.");
        EXPECT_EQ(tipOf(general, general.m_wndDateTimeLabel),
                  u"NOTE: Consult the documentation for more information about this control.");
        ASSERT_TRUE(sheet.SetActivePage(1));
        CWhackATagPage &tap = sheet.m_WhackATagPage;
        EXPECT_EQ(tipOf(tap, tap.m_wndSkip), u"Enable this option if you want a \"Skip\" button on the TAP tabs.");
    });
}

TEST_F(OptionsSheet, NavigationButtonsAreOneDigitEachAndComeBackTicked) {
    doc_.m_nAutoNavigationButtons = 0;
    Run(1, [&](COptionsDlgSheet &sheet) {
        ClickBox(sheet.m_WhackATagPage.m_wndSkip);
        ClickBox(sheet.m_WhackATagPage.m_wndSame);
        sheet.PressOk();
    });
    EXPECT_EQ(IniValues(Ini()).at("AutoNavigationButtons"), "21");
    EXPECT_EQ(doc_.m_nAutoNavigationButtons, 21);
    const struct {
        int stored;
        int skip, same, autoSame, modeSkip;
    } cases[] = {{21, 1, 1, 0, 0}, {5, 0, 0, 0, 0}, {9, 0, 0, 0, 0}, {41, 1, 0, 0, 1}, {4321, 1, 1, 1, 1}};
    for (const auto &c : cases) {
        doc_.m_nAutoNavigationButtons = c.stored;
        Run(1, [&](COptionsDlgSheet &sheet) {
            CWhackATagPage &page = sheet.m_WhackATagPage;
            EXPECT_EQ(page.m_wndSkip.GetCheck(), c.skip) << c.stored;
            EXPECT_EQ(page.m_wndSame.GetCheck(), c.same) << c.stored;
            EXPECT_EQ(page.m_wndAutoSame.GetCheck(), c.autoSame) << c.stored;
            EXPECT_EQ(page.m_wndModeSkip.GetCheck(), c.modeSkip) << c.stored;
        });
    }
}

TEST_F(OptionsSheet, AWidthOutOfRangeKeepsTheSheetOnTheTapPageWithTheGeneralPageApplied) {
    Boxes boxes;
    doc_.m_nButtonWidthMode = 1;
    doc_.m_nButtonWidth = 70;
    const struct {
        const char16_t *width;
        bool good;
    } cases[] = {{u"10", true}, {u"300", true}, {u"9", false}, {u"301", false}, {u"abc", false}, {u"", false}};
    for (const auto &c : cases) {
        boxes.seen.clear();
        SetCfgNum("DateFormat", 0);
        g_UserCfg.Save();
        const auto before = IniValues(Ini());
        Run(0, [&](COptionsDlgSheet &sheet) {
            sheet.SetActivePage(1);
            CWhackATagPage &page = sheet.m_WhackATagPage;
            page.m_wndFixedWidthValue.SetWindowText(c.width);
            sheet.PressOk();
            EXPECT_EQ(sheet.GetWidget()->isVisible(), !c.good);
            EXPECT_EQ(sheet.GetActiveIndex(), 1);
        });
        const auto after = IniValues(Ini());
        EXPECT_EQ(after.at("DateFormat"), std::to_string(doc_.m_nDateFormat)) << "the General page applied";
        if (c.good) {
            EXPECT_TRUE(boxes.seen.empty());
            EXPECT_EQ(after.at("ButtonWidth"), cvplat::Utf16ToUtf8(c.width));
            EXPECT_EQ(doc_.m_nButtonWidth, std::stoi(cvplat::Utf16ToUtf8(c.width)));
        } else {
            EXPECT_EQ(boxes.seen, std::vector<std::u16string>{u"Valid range 10 to 300"})
                << cvplat::Utf16ToUtf8(c.width);
            for (const std::string &key : ChangedKeys(before, after))
                EXPECT_TRUE(key == "DateFormat" || key == "DateNoTimeFormat") << key;
            EXPECT_EQ(doc_.m_nButtonWidth, 300);
        }
    }
}

TEST_F(OptionsSheet, SummaryTabClearsLoadNextAtOnceAndALongFaceOpensTheFontDialogOnNameTooLong) {
    doc_.m_bShowSummaryTab = 0;
    doc_.m_bAutoFinish = 1;
    doc_.m_strFontTypeFace = std::u16string(32, u'F');
    std::u16string faceShown;
    Run(1, [&](COptionsDlgSheet &sheet) {
        CWhackATagPage &page = sheet.m_WhackATagPage;
        EXPECT_EQ(page.m_wndAutoFinish.GetCheck(), BST_CHECKED);
        ClickBox(page.m_wndSummaryTab);
        EXPECT_EQ(page.m_wndAutoFinish.GetCheck(), BST_UNCHECKED);
        EXPECT_FALSE(page.m_wndAutoFinish.IsWindowEnabled());
        EXPECT_EQ(doc_.m_bAutoFinish, 0);
        ClickBox(page.m_wndSummaryTab);
        EXPECT_TRUE(page.m_wndAutoFinish.IsWindowEnabled());
        EXPECT_EQ(page.m_wndAutoFinish.GetCheck(), BST_UNCHECKED);

        cvtest::Soon([&] {
            auto *dialog = qobject_cast<QFontDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            faceShown = CWhackATagPage::s_lf.lfFaceName;
            dialog->reject();
        });
        page.m_wndChangeFont.GetButton()->click();
    });
    EXPECT_EQ(faceShown, u"name too long");
    EXPECT_EQ(doc_.m_strFontTypeFace, std::u16string(32, u'F')) << "a cancelled font dialog changes nothing";
}

TEST_F(OptionsSheet, CompatibilityStoresTheDelimiterCodeAndWritesItsThreeKeysOnEveryOk) {
    const int page = 7;
    // Unchanged, OK still writes the three keys from the document.
    doc_.m_nCompatibilityExportOptions = 0x3F9037CC; // delimiter code 0, bit 20 set
    doc_.m_nCompatibilityImportOptions = 0x1234;
    doc_.m_nMakernoteMaxListSize = 17;
    Run(page, [&](COptionsDlgSheet &sheet) {
        ASSERT_EQ(sheet.GetPageIndex(&sheet.m_CompatibilityPage), page);
        COptionsCompatibilityPage &compat = sheet.m_CompatibilityPage;
        // A stored code 0 shows the slash.
        for (std::size_t i = 0; i < COptionsCompatibilityPage::kDelimiters.size(); ++i)
            EXPECT_EQ(compat.Box(COptionsCompatibilityPage::kDelimiters[i])->GetCheck(), i == 5 ? BST_CHECKED : 0) << i;
        EXPECT_EQ(compat.m_bChanged, 0);
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(sheet.GetWidget()->grab().save(
            QString::fromStdString((kArtefacts / "options_compatibility.png").string())));
        sheet.PressOk();
    });
    auto values = IniValues(Ini());
    EXPECT_EQ(values.at("CompatibilityExportOptions"), std::to_string(0x3F9037CC));
    EXPECT_EQ(values.at("CompatibilityImportOptions"), std::to_string(0x1234));
    EXPECT_EQ(values.at("MakernoteMaxListSize"), "17");

    // Changed with no delimiter ticked: the slash's code 6; Deepest leaf turns the delimiters off.
    Run(page, [&](COptionsDlgSheet &sheet) {
        COptionsCompatibilityPage &compat = sheet.m_CompatibilityPage;
        QAbstractButton *slash = compat.Box(1560)->GetButton();
        slash->setAutoExclusive(false);
        slash->setChecked(false);
        ClickBox(*compat.Box(COptionsCompatibilityPage::IDC_DEEPEST_LEAF));
        EXPECT_FALSE(compat.Box(1555)->IsWindowEnabled());
        EXPECT_EQ(compat.Box(COptionsCompatibilityPage::IDC_FULL_PATHS)->GetCheck(), BST_UNCHECKED);
        sheet.PressOk();
    });
    values = IniValues(Ini());
    const int exported = std::stoi(values.at("CompatibilityExportOptions"));
    EXPECT_EQ((exported >> 16) & 7, 6);
    EXPECT_EQ(exported & 0x7, 0x1);
    EXPECT_EQ(exported & 0x700000, 0) << "no XMP embedding, bits 20 and 21 cleared";
}

TEST_F(OptionsSheet, ImportPagesKeepTheirOwnBitsAndOnlyTheKeywordsPageSaves) {
    // The defaults without the tag bag and same-for-future bits, which the clicks below tick.
    const int start = 0x103F8023;
    doc_.m_nCompatibilityImportOptions = start;
    SetCfgNum("CompatibilityImportOptions", start);
    g_UserCfg.Save();
    // Import Structure alone: the document changes, the file does not; 1240 clears 1244 and 1797.
    Run(6, [&](COptionsDlgSheet &sheet) {
        COptionsImportStructurePage &structure = sheet.m_ImportStructurePage;
        structure.Box(COptionsImportStructurePage::IDC_AUTO_CREATE_BRANCHES)->SetCheck(BST_CHECKED);
        structure.Box(COptionsImportStructurePage::IDC_AUTO_FILE)->SetCheck(BST_CHECKED);
        ClickBox(*structure.Box(COptionsImportStructurePage::IDC_TAG_BAG));
        EXPECT_EQ(structure.Box(COptionsImportStructurePage::IDC_AUTO_CREATE_BRANCHES)->GetCheck(), BST_UNCHECKED);
        EXPECT_EQ(structure.Box(COptionsImportStructurePage::IDC_AUTO_FILE)->GetCheck(), BST_UNCHECKED);
        EXPECT_TRUE(sheet.PressApply());
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(sheet.GetWidget()->grab().save(
            QString::fromStdString((kArtefacts / "options_import_structure.png").string())));
    });
    const int structured = doc_.m_nCompatibilityImportOptions;
    EXPECT_EQ(structured & 0x31000000, 0x01000000);
    EXPECT_EQ(IniValues(Ini()).at("CompatibilityImportOptions"), std::to_string(start));

    // Import Keywords: the file-properties box has bit 22, and the TIFF 0x4747 bit stays as it was.
    Run(5, [&](COptionsDlgSheet &sheet) {
        COptionsImportKeywordsPage &keywords = sheet.m_ImportKeywordsPage;
        ASSERT_EQ(keywords.Box(COptionsImportKeywordsPage::IDC_FILE_PROPERTIES)->GetCheck(), BST_UNCHECKED);
        ClickBox(*keywords.Box(COptionsImportKeywordsPage::IDC_FILE_PROPERTIES));
        ClickBox(*keywords.Box(COptionsImportKeywordsPage::IDC_SAME_FOR_FUTURE));
        EXPECT_EQ(keywords.Box(COptionsImportKeywordsPage::IDC_SAME_FOR_THUMBSTRIP)->GetCheck(), BST_UNCHECKED);
        EXPECT_TRUE(sheet.PressApply());
    });
    const int imported = doc_.m_nCompatibilityImportOptions;
    EXPECT_EQ(imported & 0x400000, 0x400000);
    EXPECT_EQ(imported & 0x10000, structured & 0x10000);
    EXPECT_EQ(imported & 0x6000000, 0x2000000);
    EXPECT_EQ(IniValues(Ini()).at("CompatibilityImportOptions"), std::to_string(imported));
}

TEST_F(OptionsSheet, AChosenPhotoViewerIsStoredOnApplyAndStartedWithTheFile) {
    Boxes boxes;
    cvtest::TempDir dir("options_apps");
    const fs::path program = dir.path() / "test-viewer";
    const fs::path seen = dir.path() / "seen.txt";
    ASSERT_TRUE(cvtest::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen.string() + "'\n"));
    fs::permissions(program, fs::perms::owner_all);
    fs::create_directories(sandbox_.ApplicationsFolder());
    ASSERT_TRUE(
        cvtest::WriteFile(sandbox_.ApplicationsFolder() / "test-viewer.desktop",
                          "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=" + program.string() + " %f\n"));
    Run(4, [&](COptionsDlgSheet &sheet) {
        CExternalAppPage &page = sheet.m_ExternalAppPage;
        cvtest::Soon([&] {
            auto *chooser = dynamic_cast<CAppChooserDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()));
            ASSERT_NE(chooser, nullptr);
            // OK without a row keeps the chooser open with its message.
            chooser->SendMessage(WM_COMMAND, IDOK);
            EXPECT_TRUE(chooser->GetWidget()->isVisible());
            ASSERT_EQ(boxes.seen, std::vector<std::u16string>{u"Please select an application from the list"});
            const QList<QListWidgetItem *> rows = chooser->GetList()->findItems("Test Viewer", Qt::MatchExactly);
            ASSERT_EQ(rows.size(), 1);
            chooser->GetList()->setCurrentItem(rows.front());
            chooser->SendMessage(WM_COMMAND, IDOK);
        });
        page.m_wndBrowse[1].GetButton()->click();
        EXPECT_EQ(page.m_wndNames[1].GetWindowText(), u"Test Viewer");
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(sheet.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "options_apps.png").string())));
        EXPECT_TRUE(sheet.PressApply());
    });
    EXPECT_EQ(CfgText("DefaultPhotoViewer"), u"Test Viewer");
    EXPECT_EQ(CfgText("PhotoViewerCmdLine"), cvplat::Utf8ToUtf16("'" + program.string() + "' '%s'"));
    const fs::path photo = dir.path() / "a b.jpg";
    ASSERT_TRUE(cvtest::WriteFile(photo, "x"));
    EXPECT_EQ(doc_.LaunchExternalApp(1, cvplat::Utf8ToUtf16(photo.string()).c_str()), 0);
    EXPECT_TRUE(cvtest::SpinUntil([&] { return cvtest::ReadFile(seen) == photo.string() + "\n"; }))
        << cvtest::ReadFile(seen);
}

// --- Folders and SlideShow ---------------------------------------------------------------------------------

// A folder attractor of the store set for the length of a test, then put back as it was.
class AttractorFolder {
public:
    AttractorFolder(CCorvaneDoc &doc, int number, const fs::path &folder)
        : record_(CvDbE_GetAttractorList(number)), saved_(*record_) {
        record_->folder_path = nullptr;
        doc.SetAttractorPath(number, cvplat::Utf8ToUtf16(folder.string()).c_str());
    }
    ~AttractorFolder() {
        CvMarkup_Free(reinterpret_cast<void **>(&record_->folder_path));
        *record_ = saved_;
    }
    std::string Path() const { return record_->folder_path ? cvplat::Utf16ToUtf8(record_->folder_path) : ""; }

private:
    CV_ATTRACTOR_T *record_;
    CV_ATTRACTOR_T saved_;
};

// A stand-in for the folder monitor's socket: takes connections and reads their records, answering none.
class WatchStandIn {
public:
    WatchStandIn() {
        path_ = cvplat::CopyDataSocketPath("cvwatch");
        fs::remove(path_);
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
              ::listen(fd_, 4) == 0;
    }
    ~WatchStandIn() {
        CCorvaneDoc::EndMediaDetectorSignal();
        for (const int fd : accepted_)
            ::close(fd);
        if (fd_ >= 0)
            ::close(fd_);
        fs::remove(path_);
    }
    bool ok() const { return ok_; }
    // The reload records taken so far (each connection brings one).
    int Records() {
        for (int fd; (fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
            accepted_.push_back(fd);
            std::array<BYTE, 600> bytes{};
            cvplat::CopyDataRecord record{};
            const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), 0);
            if (n > 0 && cvplat::DecodeCopyData(std::span(bytes.data(), static_cast<std::size_t>(n)), record) &&
                record.code == cvplat::kCopyDataReloadFolders)
                ++records_;
        }
        return records_;
    }

private:
    fs::path path_;
    int fd_ = -1;
    bool ok_ = false;
    int records_ = 0;
    std::vector<int> accepted_;
};

class FoldersPage : public OptionsSheet {
protected:
    void SetUp() override {
        OptionsSheet::SetUp();
        doc_.m_strInstallFolder = cvplat::Utf8ToUtf16(CV_INSTALL_DIR);
        for (const char *name : {"inbox", "photos", "music", "watched"})
            fs::create_directories(dir_.path() / name);
    }
    fs::path ListFile() const { return sandbox_.LogFolder().parent_path() / "Corvane.cvml"; }
    static constexpr int kPage = 2;
    cvtest::TempDir dir_{"options_folders"};
    AttractorFolder inbox_{doc_, CMonitorPage::kInboxAttractor, dir_.path() / "inbox"};
    AttractorFolder photos_{doc_, CMonitorPage::kPhotosAttractor, dir_.path() / "photos"};
    AttractorFolder music_{doc_, CMonitorPage::kMusicAttractor, dir_.path() / "music"};
};

// Nothing is stored until every folder and threshold is good; the monitor hears only of a list written.
TEST_F(FoldersPage, ApplyChecksEverythingFirstAndSignalsOnlyAfterAGoodWrite) {
    Boxes boxes;
    WatchStandIn watch;
    ASSERT_TRUE(watch.ok());
    ASSERT_TRUE(cvtest::WriteFile(ListFile(), "old\r\n"));
    doc_.m_bDetectMedia = 0;
    Run(kPage, [&](COptionsDlgSheet &sheet) {
        CMonitorPage &page = sheet.m_MonitorPage;
        ASSERT_EQ(sheet.GetPageIndex(&page), kPage);
        EXPECT_EQ(page.m_wndPhotos.GetWindowText(), cvplat::Utf8ToUtf16((dir_.path() / "photos").string()));
        EXPECT_EQ(page.m_bChanged, 0) << "filling marks nothing";
        page.m_wndMusic.SetWindowText(u"/typed/but/not/applied");
        EXPECT_EQ(page.m_bChanged, 0) << "the library edits are no change of their own";
        page.m_wndMusic.SetWindowText(cvplat::Utf8ToUtf16((dir_.path() / "music").string()).c_str());

        const std::u16string gone = cvplat::Utf8ToUtf16((dir_.path() / "gone").string());
        page.m_wndPhotos.SetWindowText(gone.c_str());
        EXPECT_FALSE(page.ApplyOptions());
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0], u"The organized photos folder '" + gone + u"' does not exist.");
        page.m_wndPhotos.SetWindowText(cvplat::Utf8ToUtf16((dir_.path() / "photos").string()).c_str());

        page.m_wndMinFileAmount.SetWindowText(u"-1");
        EXPECT_FALSE(page.ApplyOptions());
        ASSERT_EQ(boxes.seen.size(), 2u);
        EXPECT_EQ(boxes.seen[1], u"Please enter the minimum number of media files");
        EXPECT_EQ(cvtest::ReadFile(ListFile()), "old\r\n");
        EXPECT_EQ(doc_.m_bDetectMedia, 0);

        // The list file cannot be replaced: the settings are stored, the monitor is not told.
        page.m_wndMinFileAmount.SetWindowText(u"abc");
        page.m_wndMinFileSize.SetWindowText(u"5");
        fs::remove(ListFile());
        fs::create_directories(ListFile() / "blocked");
        EXPECT_TRUE(page.ApplyOptions());
        EXPECT_EQ(doc_.m_nMinFileAmount, 0);
        EXPECT_EQ(doc_.m_nMinFileSize, 5);
        fs::remove_all(ListFile());

        // A folder ticked in the tree is listed, and then only the monitor hears of it.
        const HTREEITEM watched =
            page.m_tree.ExpandToPath(cvplat::Utf8ToUtf16((dir_.path() / "watched").string()), nullptr, 0, TRUE, 2);
        ASSERT_NE(watched, nullptr);
        page.ToggleMonitored(watched);
        EXPECT_TRUE(page.m_tree.GetCheck(watched));
        EXPECT_EQ(page.m_bChanged, 1);
        EXPECT_TRUE(sheet.PressApply());
    });
    const std::string list = cvtest::ReadFile(ListFile());
    EXPECT_NE(list.find((dir_.path() / "watched").string() + "\r\n"), std::string::npos) << list;
    EXPECT_EQ(doc_.m_bDetectMedia, 1);
    const auto values = IniValues(Ini());
    EXPECT_EQ(values.at("DetectMedia"), "1");
    EXPECT_EQ(values.at("MinFileAmount"), "0");
    EXPECT_EQ(values.at("MinFileSize"), "5");
    EXPECT_TRUE(cvtest::SpinUntil([&] { return watch.Records() >= 1; }));
    EXPECT_EQ(watch.Records(), 1) << "only the good write was signalled";
}

// Browse for the photo library takes effect at once, even when the sheet is then cancelled.
TEST_F(FoldersPage, BrowsedPhotoFolderStaysWhenTheSheetIsCancelled) {
    const fs::path chosen = dir_.path() / "chosen";
    fs::create_directories(chosen);
    Run(kPage, [&](COptionsDlgSheet &sheet) {
        cvtest::Soon([&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontResolveSymlinks));
            desktest::AcceptFileDialog(dialog, chosen);
        });
        sheet.m_MonitorPage.m_wndPhotosBrowse.GetButton()->click();
        EXPECT_EQ(sheet.m_MonitorPage.m_wndPhotos.GetWindowText(), cvplat::Utf8ToUtf16(chosen.string()));
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(
            sheet.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "options_folders_page.png").string())));
        sheet.PressCancel();
    });
    EXPECT_EQ(photos_.Path(), chosen.string());
}

class SlideShowPage : public OptionsSheet {
protected:
    static constexpr int kPage = 3;
    fs::path PlayListFile() const { return sandbox_.LogFolder().parent_path() / "CvPlayList.txt"; }
    std::u16string Song(const char *name) {
        const fs::path path = dir_.path() / name;
        EXPECT_TRUE(cvtest::WriteFile(path, "sound"));
        return cvplat::Utf8ToUtf16(path.string());
    }
    cvtest::TempDir dir_{"options_slides"};
};

TEST_F(SlideShowPage, AMissingSongIsDroppedAndTheShortenedListStored) {
    Boxes boxes;
    const std::u16string a = Song("a.mp3"), c = Song("c.mp3");
    const std::u16string gone = cvplat::Utf8ToUtf16((dir_.path() / "b.mp3").string());
    doc_.m_strPlayList = a + u";" + gone + u";" + c;
    doc_.m_nSlideShowGap = 99;
    Run(kPage, [&](COptionsDlgSheet &sheet) {
        CSlideShowPage &page = sheet.m_SlideShowPage;
        ASSERT_EQ(sheet.GetPageIndex(&page), kPage);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0], u"The file " + gone + u" could not be located and has been removed from the list.");
        EXPECT_EQ(page.Songs(), (std::vector<std::u16string>{a, c}));
        EXPECT_EQ(page.m_wndSlider.GetPos(), CSlideShowPage::kMaxSeconds);
        EXPECT_EQ(page.m_wndSeconds.GetWindowText(), u"60");
        QCoreApplication::processEvents();
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(
            sheet.GetWidget()->grab().save(QString::fromStdString((kArtefacts / "options_slideshow.png").string())));
        EXPECT_TRUE(sheet.PressApply());
    });
    EXPECT_EQ(doc_.m_strPlayList, a + u";" + c);
    EXPECT_EQ(cvtest::ReadFile(PlayListFile()), cvplat::Utf16ToUtf8(a + u"\n" + c + u"\n"));
    EXPECT_EQ(IniValues(Ini()).at("SlideShowGap"), "60");
}

TEST_F(SlideShowPage, TheListIsEditedByButtonsAndDrops) {
    Boxes boxes;
    const std::u16string a = Song("a.mp3"), b = Song("b.mp3");
    doc_.m_strPlayList = a + u";" + b;
    doc_.m_MusicExtensions = {u"mp3", u"ogg", u"wma"};
    const std::u16string wma = Song("d.WMA");
    Song("e.jpg");
    Song("f;g.mp3");
    Run(kPage, [&](COptionsDlgSheet &sheet) {
        CSlideShowPage &page = sheet.m_SlideShowPage;
        // The first item does not go up, the last not down.
        page.m_PlayList.SetCurSel(0);
        page.SendMessage(WM_COMMAND, CSlideShowPage::IDC_MOVE_UP);
        page.m_PlayList.SetCurSel(1);
        page.SendMessage(WM_COMMAND, CSlideShowPage::IDC_MOVE_DOWN);
        EXPECT_EQ(page.Songs(), (std::vector<std::u16string>{a, b}));
        page.SendMessage(WM_COMMAND, CSlideShowPage::IDC_MOVE_UP);
        EXPECT_EQ(page.Songs(), (std::vector<std::u16string>{b, a}));
        EXPECT_EQ(page.m_PlayList.GetCurSel(), 0);

        // Music of the document's kinds is taken; a picture, a folder and a path with ";" are not.
        page.AddDroppedFiles({dir_.path() / "d.WMA", dir_.path() / "e.jpg", dir_.path(), dir_.path() / "f;g.mp3"});
        EXPECT_EQ(page.Songs(), (std::vector<std::u16string>{b, a, wma}));
        EXPECT_EQ(boxes.seen.size(), 1u) << "the path with a semicolon is refused with a message";

        // Unticking the default play list disables the list at once and reaches the document at once.
        ClickBox(page.m_wndUseMp3Folder);
        EXPECT_FALSE(page.m_wndPlayList.IsWindowEnabled());
        EXPECT_EQ(doc_.m_bUseMp3Folder, 0);

        // Every song removed: the stored list and its file are empty.
        while (page.m_PlayList.GetCount() > 0) {
            page.m_PlayList.SetCurSel(0);
            page.SendMessage(WM_COMMAND, CSlideShowPage::IDC_REMOVE_SONG);
        }
        EXPECT_TRUE(sheet.PressApply());
    });
    EXPECT_EQ(doc_.m_strPlayList, u"");
    ASSERT_TRUE(fs::exists(PlayListFile()));
    EXPECT_EQ(fs::file_size(PlayListFile()), 0u);
}

// --- In the running program ------------------------------------------------------------------------------

class OptionsInTheRunningFrame : public desktest::TappingFrame {
protected:
    void SetUp() override {
        ASSERT_EQ(g_UserCfg.Open(sandbox_.LogFolder().parent_path() / "cvdesk.ini"), 0);
        TappingFrame::SetUp();
    }
    QAction *OptionsItem() {
        for (QAction *item : Window()->menuBar()->actions())
            if (item->text() == "&Tools") {
                emit item->menu()->aboutToShow();
                for (QAction *action : item->menu()->actions())
                    if (action->text() == "&Options")
                        return action;
            }
        return nullptr;
    }
    static std::vector<std::u16string> Shown(CTabView &tap) {
        std::vector<std::u16string> out;
        for (int i = 0; i < tap.m_nButtonCount; ++i)
            if (CTagButton &button = *tap.GetButton(i); button.m_bInUse && button.IsWindowVisible())
                out.push_back(button.GetWindowText());
        return out;
    }
};

TEST_F(OptionsInTheRunningFrame, TheToolsMenuOpensTheSheetWhoseOkRedrawsTheTapPaneWithSkip) {
    QAction *item = OptionsItem();
    ASSERT_NE(item, nullptr);
    fs::create_directories(kArtefacts);
    CTagTreeCtrl &allTags = doc_.m_pTagTreeView->m_tree;
    HTREEITEM root = allTags.GetRootItem();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(allTags.GetChildItem(root), nullptr);
    int chosenFormat = 0;
    bool pictured = false;
    cvtest::Soon([&] {
        auto *sheet = dynamic_cast<COptionsDlgSheet *>(CWnd::FromWidget(QApplication::activeModalWidget()));
        ASSERT_NE(sheet, nullptr);
        QWidget *window = sheet->GetWidget();
        CGeneralPage &general = sheet->m_GeneralPage;
        QCoreApplication::processEvents();
        pictured = window->grab().save(QString::fromStdString((kArtefacts / "options_general.png").string()));
        // Another date-and-time format, picked in the list as the user picks it.
        general.m_wndDateTime.Flush();
        QComboBox *formats = general.m_wndDateTime.GetComboWidget();
        const int other = formats->currentIndex() == 2 ? 3 : 2;
        QTest::mouseClick(formats, Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        for (int i = 0; i < other; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(general.m_DateTimes.GetCurSel(), other);
        chosenFormat = static_cast<int>(general.m_DateTimes.GetItemData(other));

        QTabWidget *tabs = sheet->GetTabWidget();
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        ASSERT_EQ(sheet->GetActiveIndex(), 1);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QString::fromStdString((kArtefacts / "options_tap.png").string())));
        ClickBox(sheet->m_WhackATagPage.m_wndSkip);
        // The All Tags tree is emptied below its root so that its drawing again shows.
        while (HTREEITEM child = allTags.GetChildItem(root))
            allTags.DeleteItem(child);
        QDialogButtonBox *buttons = window->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    item->trigger();
    EXPECT_TRUE(pictured);
    ASSERT_NE(chosenFormat, 0);
    const auto values = IniValues(sandbox_.LogFolder().parent_path() / "cvdesk.ini");
    EXPECT_EQ(values.at("DateFormat"), std::to_string(chosenFormat));
    EXPECT_EQ(values.at("AutoNavigationButtons"), "1");
    EXPECT_NE(allTags.GetChildItem(root), nullptr);
    CTabView &tap = Tap();
    ASSERT_EQ(tap.m_tabs.GetItemText(0), u"Animals");
    EXPECT_EQ(tap.m_tabs.GetCurSel(), 0);
    const auto shown = Shown(tap);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), u"Skip");
}

TEST_F(OptionsInTheRunningFrame, AConfirmedSkillLevelRelabelsTheModesBarEvenWhenTheSheetIsCancelled) {
    QAction *item = OptionsItem();
    ASSERT_NE(item, nullptr);
    CXTPToolBar *modes = frame_.GetMainToolBar(kModesBar);
    ASSERT_NE(modes, nullptr);
    ASSERT_NE(modes->GetControl(2)->text(), "Tag");
    int asked = 0;
    cvtest::Soon([&] {
        auto *sheet = dynamic_cast<COptionsDlgSheet *>(CWnd::FromWidget(QApplication::activeModalWidget()));
        ASSERT_NE(sheet, nullptr);
        desktest::DialogAnswer yes(IDOK);
        Choose(sheet->m_GeneralPage.m_wndSkillLevel, 0);
        asked = yes.seen;
        sheet->PressCancel();
    });
    item->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(doc_.m_nGuiSkillLevel, 1);
    // The Basic level's modes bar: Tag in place of Selective Tag, Batch Tag hidden.
    EXPECT_EQ(modes->GetControl(2)->text(), "Tag");
    EXPECT_FALSE(modes->GetControl(1)->isVisible());
}

// The sheet in the running program, as a user goes through it: a tick in the Folders tab's tree lists the
// folder for the folder monitor and marks it in the catalogue; the chooser lists the desktop's applications;
// Deepest leaf node only on the Compatibility tab makes the next Done write the tapped tag without its path.
TEST_F(OptionsInTheRunningFrame, FoldersApplicationsAndCompatibilityTabsTakeEffectInTheRunningProgram) {
    QAction *item = OptionsItem();
    ASSERT_NE(item, nullptr);
    const fs::path strip = file_.parent_path();
    AttractorFolder inbox(doc_, CMonitorPage::kInboxAttractor, strip);
    AttractorFolder photos(doc_, CMonitorPage::kPhotosAttractor, strip);
    AttractorFolder music(doc_, CMonitorPage::kMusicAttractor, strip);
    fs::create_directories(kArtefacts);
    fs::create_directories(sandbox_.ApplicationsFolder());
    for (const char *name : {"Test Viewer", "Test Editor"})
        ASSERT_TRUE(cvtest::WriteFile(sandbox_.ApplicationsFolder() / (std::string(name) + ".desktop"),
                                      std::string("[Desktop Entry]\nType=Application\nName=") + name +
                                          "\nExec=/bin/true %f\n"));
    bool ticked = false;
    std::vector<std::string> listed;
    cvtest::Soon([&] {
        auto *sheet = dynamic_cast<COptionsDlgSheet *>(CWnd::FromWidget(QApplication::activeModalWidget()));
        ASSERT_NE(sheet, nullptr);
        QWidget *window = sheet->GetWidget();
        QTabWidget *tabs = sheet->GetTabWidget();
        const auto open = [&](int index) {
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
            ASSERT_EQ(sheet->GetActiveIndex(), index);
            QCoreApplication::processEvents();
        };
        open(2);
        CMonitorPage &page = sheet->m_MonitorPage;
        const HTREEITEM folder = page.m_tree.ExpandToPath(cvplat::Utf8ToUtf16(strip.string()), nullptr, 0, TRUE, 2);
        ASSERT_NE(folder, nullptr);
        ASSERT_FALSE(page.m_tree.GetCheck(folder));
        QTreeView *view = page.m_wndTree.GetTreeView();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, desktest::CheckBoxOf(page.m_wndTree, folder));
        ticked = page.m_tree.GetCheck(folder) != FALSE;
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QString::fromStdString((kArtefacts / "options_folders.png").string())));

        // The photo viewer's chooser, looked at and left with Cancel.
        open(4);
        cvtest::Soon([&] {
            auto *chooser = dynamic_cast<CAppChooserDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()));
            ASSERT_NE(chooser, nullptr);
            for (int i = 0; i < chooser->GetList()->count(); ++i)
                listed.push_back(chooser->GetList()->item(i)->text().toStdString());
            QCoreApplication::processEvents();
            EXPECT_TRUE(
                chooser->GetWidget()->grab().save(QString::fromStdString((kArtefacts / "app_chooser.png").string())));
            chooser->SendMessage(WM_COMMAND, IDCANCEL);
        });
        sheet->m_ExternalAppPage.m_wndBrowse[1].GetButton()->click();

        open(7);
        ClickBox(*sheet->m_CompatibilityPage.Box(COptionsCompatibilityPage::IDC_DEEPEST_LEAF));

        QDialogButtonBox *buttons = window->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    item->trigger();
    EXPECT_TRUE(ticked);
    const fs::path list = sandbox_.LogFolder().parent_path() / "Corvane.cvml";
    EXPECT_NE(cvtest::Run({"od", "-c", list.string()}).out.find("\\r  \\n"), std::string::npos);
    EXPECT_NE(cvtest::ReadFile(list).find(strip.string() + "\r\n"), std::string::npos) << cvtest::ReadFile(list);
    FolderRecord *record = nullptr;
    CvDbE_GetFolderLpid(CvDbE_LookupDirectory(strip.c_str(), nullptr, 0), &record);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->flags & CV_FOLDER_MONITORED);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Test Viewer"), listed.end());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Test Editor"), listed.end());

    // Dog tapped into a.jpg and Done: the file's subject holds the leaf alone.
    Open(0);
    CTagButton *dog = nullptr;
    for (int i = 0; i < Tap().m_nButtonCount && !dog; ++i)
        if (CTagButton *b = Tap().GetButton(i); b->m_bInUse && b->m_nodeData == desktest::TaggingData::Data(data_.dog))
            dog = b;
    ASSERT_NE(dog, nullptr);
    QWidget *w = dog->GetWidget();
    desktest::Hover(w, w->rect().center());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    ASSERT_TRUE(cvtest::SpinUntil([&] { return doc_.m_pPictureView->FocusSlotState().modified != 0; }));
    const int slot = doc_.m_pPictureView->m_focusSlot;
    PressDone();
    ASSERT_TRUE(WaitForWrite(slot));
    EXPECT_EQ(cvtest::Run({"exiftool", "-s3", "-XMP-dc:Subject", file_.string()}).out, "Dog\n");
}

} // namespace
