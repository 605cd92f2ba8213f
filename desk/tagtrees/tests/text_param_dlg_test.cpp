// The text parameter dialog in the running program: its value list from stored choices, the caller's
// choices and the current value; what picking and typing leave in the caller's choice word; Delete; the
// language list of a language alternative.
#include "running_frame.h"

#include "tagtrees/text_param_dlg.h"

#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kArtefacts = CVDESK_ARTEFACT_DIR;

// A vocabulary of the user's own: Mood, a text parameter whose choices are red (by its parameter string) and
// green (by its name, which is "grün" in German), and Caption, a text in one value per language whose
// strings exist in English and German.
struct Moods {
    std::uint32_t mood = 0, caption = 0;
    Moods() {
        char uri[300] = {};
        EXPECT_EQ(CvMarkup_MakeUri("username", "moods", 1, 0, uri, sizeof uri, 0), 0);
        const std::string base = CV_VOCABULARY_BASE;
        const auto element = [](const char *name, const std::string &more, const std::string &inner = {},
                                const char *german = nullptr) {
            std::string names = std::string("<cv:friendly_name_text cv:lang='en'>") + name + "</cv:friendly_name_text>";
            if (german)
                names += std::string("<cv:friendly_name_text cv:lang='de'>") + german + "</cv:friendly_name_text>";
            return std::string("<cv:element cv:element_name='") + name + "' cvncs:buttontype='button'" + more +
                   "><cv:friendly_name>" + names + "</cv:friendly_name>" + inner + "</cv:element>";
        };
        std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" + base +
            "/c/v/in/cvinc/cv_01_001.cvtv' xmlns:cvncs='" + base +
            "/c/v/in/cvinc/cvncs_01_001.cvtv'>\n<cv:namespace cv:prefix='moods' cv:uri='" + uri +
            "' cv:compartment='cvmd' cvncs:buttontype='bypassed_collection'>" +
            element("Mood", " cv:param_type='string'",
                    element("red", " cv:param_string='red'") + element("green", " cv:param_string=''", {}, "grün")) +
            element("Caption", " cv:param_type='string' cv:param_bag='Alt'", {}, "Beschriftung") +
            "</cv:namespace>\n</xml>\n";
        // Read as the program reads the user's own vocabulary files, which keeps every language's strings.
        CV_ERROR_STRUCT_T errors{};
        FILE *file = fmemopen(text.data(), text.size(), "r");
        EXPECT_GT(CvDbE_ProcessXMLFile(3, file, nullptr, nullptr, 0, 0, u"moods.cvtv", 0, 0, &errors, nullptr, 0, 0, 0,
                                       0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0),
                  0);
        std::fclose(file);
        CvDbu_FreeErrorList(&errors);
        const std::uint32_t root = CvDbs_GetRoot(uri);
        mood = CvDbE_LookUpKeyword("Mood", root, 0, 0, 1);
        caption = CvDbE_LookUpKeyword("Caption", root, 0, 0, 1);
    }
};

class TextParamDlgTest : public desktest::RunningFrame {
protected:
    // Runs the dialog; `step` answers it while it is open.
    INT_PTR Run(CTextParamDlg &dlg, std::function<void()> step) {
        cvtest::Soon(std::move(step));
        return dlg.DoModal();
    }
    static QComboBox *Box(int id) {
        return qobject_cast<QComboBox *>(cvgui::FindControl(QApplication::activeModalWidget(), static_cast<UINT>(id)));
    }
    static std::vector<std::string> Texts(QComboBox *box) {
        std::vector<std::string> texts;
        for (int i = 0; box && i < box->count(); ++i)
            texts.push_back(box->itemText(i).toStdString());
        return texts;
    }
    static void Click(int id) {
        QWidget *button = cvgui::FindControl(QApplication::activeModalWidget(), static_cast<UINT>(id));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    Moods moods_;
    DWORD_PTR choice_ = 99;
};

TEST_F(TextParamDlgTest, TheCurrentValueIsSelectedOnceAmongTheSortedChoices) {
    ASSERT_NE(CvDbu_GetTS(moods_.mood), nullptr);
    const struct {
        const char16_t *current;
        std::vector<std::string> texts;
        const char *selected;
    } cases[] = {
        {u"green", {"green", "red"}, "green"},       // a stored choice: no entry of its own
        {u"blue", {"blue", "green", "red"}, "blue"}, // found nowhere: added and selected
    };
    for (const auto &c : cases) {
        CTextParamDlg dlg;
        dlg.m_pNode = CvDbu_GetTS(moods_.mood);
        dlg.m_pChoiceData = &choice_;
        dlg.m_strValue = c.current;
        dlg.m_strCaption = u"Mood";
        dlg.m_appVocabRoot = doc_.m_nAppVocabRoot;
        // The stored choices show their English names whatever the display language.
        dlg.m_displayLanguage = "de";
        const INT_PTR result = Run(dlg, [&] {
            QComboBox *values = Box(CTextParamDlg::IDC_VALUE);
            ASSERT_NE(values, nullptr);
            EXPECT_EQ(Texts(values), c.texts);
            EXPECT_EQ(values->currentText().toStdString(), c.selected);
            EXPECT_EQ(QApplication::activeModalWidget()->windowTitle(), QStringLiteral("Mood"));
            // Not a language alternative: only the language list goes.
            EXPECT_FALSE(Box(CTextParamDlg::IDC_LANGUAGE)->isVisible());
            EXPECT_TRUE(
                cvgui::FindControl(QApplication::activeModalWidget(), CTextParamDlg::IDC_LANGUAGE_LABEL)->isVisible());
            Click(IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(cvplat::Utf16ToUtf8(dlg.m_strValue), c.selected);
        EXPECT_EQ(choice_, 0u);
        EXPECT_EQ(dlg.m_chosenLanguage, static_cast<DWORD_PTR>(-1));
    }
}

TEST_F(TextParamDlgTest, TypingAfterPickingACallersChoiceMakesTheTextTheUsersOwn) {
    CV_KWLIST_STRUCT_T choices{0, 0, 1, nullptr, nullptr};
    const std::u16string sunny = u"sunny", windy = u"windy";
    CvMarkup_ModifyKwList(&choices, reinterpret_cast<uintptr_t>(sunny.c_str()), 0x21, CV_KW_APPEND, "test");
    CvMarkup_ModifyKwList(&choices, reinterpret_cast<uintptr_t>(windy.c_str()), 0x31, CV_KW_APPEND, "test");
    CTextParamDlg dlg;
    dlg.m_pChoiceData = &choice_;
    dlg.m_pChoices = &choices;
    dlg.m_strValue = u"windy";
    std::vector<DWORD_PTR> seen;
    const INT_PTR result = Run(dlg, [&] {
        QComboBox *values = Box(CTextParamDlg::IDC_VALUE);
        ASSERT_NE(values, nullptr);
        // Without a node: the caller's choices only, the current one selected.
        EXPECT_EQ(Texts(values), (std::vector<std::string>{"sunny", "windy"}));
        seen.push_back(choice_);
        values->setFocus();
        QTest::keyClick(values, Qt::Key_Up); // the user picks sunny
        seen.push_back(choice_);
        QTest::keyClicks(values->lineEdit(), "!"); // and types
        seen.push_back(choice_);
        Click(IDOK);
    });
    CvMarkup_FreeKwList(&choices);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen, (std::vector<DWORD_PTR>{0x31, 0x21, 0}));
    EXPECT_EQ(dlg.m_strValue, u"sunny!");
    EXPECT_EQ(choice_, 0u);
}

TEST_F(TextParamDlgTest, DeleteAnswersThreeAndReadsNothingBack) {
    CTextParamDlg dlg;
    dlg.m_pNode = CvDbu_GetTS(moods_.mood);
    dlg.m_pChoiceData = &choice_;
    dlg.m_strValue = u"green";
    dlg.m_chosenLanguage = 0x57;
    const INT_PTR result = Run(dlg, [&] {
        QTest::keyClicks(Box(CTextParamDlg::IDC_VALUE)->lineEdit(), "ish");
        Click(CTextParamDlg::IDC_DELETE);
    });
    EXPECT_EQ(result, CTextParamDlg::kDeleted);
    EXPECT_EQ(dlg.m_strValue, u"green");
    EXPECT_EQ(dlg.m_chosenLanguage, 0x57u);
}

TEST_F(TextParamDlgTest, ALanguageAlternativeListsEachLanguageOnce) {
    perTreenode *caption = CvDbu_GetTS(moods_.caption);
    ASSERT_NE(caption, nullptr);
    ASSERT_EQ(caption->bag_type, 4);
    char16_t *german = CvDbE_GetFriendlyName(moods_.caption, "de", 1, "test", nullptr, 0);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(std::u16string(german), u"Beschriftung");
    CvMarkup_Free(reinterpret_cast<void **>(&german));
    const std::uint32_t languages = CvDbE_LookUpKeyword("languages", doc_.m_nAppVocabRoot, 0, 0, 1);
    const std::uint32_t de = CvDbE_LookUpKeyword("de", languages, 0, 0, 1);
    ASSERT_NE(de, 0u);
    // The caller already lists German under the dialog's own item data.
    const std::u16string deutsch = u"Deutsch (listed)";
    CV_KWLIST_STRUCT_T listed{0, 0, 1, nullptr, nullptr};
    CvMarkup_ModifyKwList(&listed, reinterpret_cast<uintptr_t>(deutsch.c_str()), CTextParamDlg::LanguageItemData(de),
                          CV_KW_APPEND, "test");
    CV_KWLIST_STRUCT_T choices{0, 0, 1, nullptr, nullptr};
    const std::u16string texts[] = {u"Harbour at dusk", u"Hafen am Abend", u"Port au crépuscule"};
    for (const std::u16string &t : texts)
        CvMarkup_ModifyKwList(&choices, reinterpret_cast<uintptr_t>(t.c_str()), 0x11, CV_KW_APPEND, "test");
    CTextParamDlg dlg;
    dlg.m_pNode = caption;
    dlg.m_pChoiceData = &choice_;
    dlg.m_pChoices = &choices;
    dlg.m_pLanguages = &listed;
    dlg.m_strValue = u"Hafen am Abend";
    dlg.m_strCaption = u"Caption";
    dlg.m_appVocabRoot = doc_.m_nAppVocabRoot;
    dlg.m_displayLanguage = "en";
    dlg.m_initialLanguage = CTextParamDlg::LanguageItemData(de);
    std::vector<std::string> shown;
    const INT_PTR result = Run(dlg, [&] {
        QComboBox *box = Box(CTextParamDlg::IDC_LANGUAGE);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        shown = Texts(box);
        EXPECT_EQ(box->currentText(), QString::fromStdU16String(deutsch));
        fs::create_directories(kArtefacts);
        EXPECT_TRUE(QApplication::activeModalWidget()->grab().save(
            QString::fromStdString((kArtefacts / "text_param_language_alternative.png").string())));
        Click(IDOK);
    });
    CvMarkup_FreeKwList(&listed);
    CvMarkup_FreeKwList(&choices);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(choice_, 0x11u);
    EXPECT_EQ(dlg.m_chosenLanguage, CTextParamDlg::LanguageItemData(de));
    // German once, under the caller's name; English, which the node's strings and the display language name.
    EXPECT_EQ(shown, (std::vector<std::string>{"Deutsch (listed)", "English"}));
}

} // namespace
