// The Guidance pane's pages: the tag page of the current mode, the page builder with its introduction
// page, and the usage and tutorial pages of the Guidance folder. Names and texts from vocabularies are
// escaped; the page's own texts come from the catalogue in the button language.
#include "vocabweb/help_view.h"

#include "document/corvanedoc.h"

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/messages.h"
#include "cvstore/node_record.h"
#include "cvstore/param_model.h"
#include "cvstore/string_properties.h"
#include "cvstore/substructure.h"

#include <QFile>

#include <array>
#include <string>
#include <string_view>

namespace {

// Turns a tag and the pane's mode into what the Guidance pane displays. ShowTagPage picks a name
// and a text and hands them to WriteGuidancePage, which sends an address to the static control and
// puts other text through PageBody into the HTML control. ShowUsagePage bypasses the page builder:
// it looks for a file of the Guidance folder by work mode and language and shows its address. Both
// entry points decide by m_nMode what they do, so a change of mode must be stored before the call.
constexpr char kTextTag[] = "hlpv";
constexpr char16_t kStyleSheet[] = u"corvane_body.css";

std::u16string Utf16(std::string_view text) {
    return cvplat::Utf8ToUtf16(text);
}

// The result is a copy. The catalogue's pointer is not freed here, unlike the strings held by
// CatalogueText, and a null one becomes an empty string, so callers can append or test the result
// directly.
std::u16string Text(int kind, const char *language, const char *key) {
    const char16_t *text = CvDb_GetCVAPWithLang(kind, language, key);
    return text ? std::u16string(text) : std::u16string();
}

// A text from outside: escaped, its line breaks kept.
std::u16string Escaped(std::u16string_view text) {
    // Escaping has to come first: done after the loop, it would also escape the break tags that
    // the loop inserts.
    const std::u16string escaped = cvgui::HtmlEscape(text);
    std::u16string out;
    out.reserve(escaped.size());
    for (char16_t c : escaped) {
        // A carriage return is dropped and the line feed alone makes the break, so a CR LF pair
        // gives one break and not two.
        if (c == u'\n')
            out += u"<br>";
        else if (c != u'\r')
            out += c;
    }
    return out;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// A help string that is an address. Web addresses are never fetched: the static control shows them as
// a link that the document may open.
bool IsAddress(std::u16string_view text) {
    return text.size() > 7 && (StartsWithNoCase(text, u"http://") || StartsWithNoCase(text, u"https://") ||
                               StartsWithNoCase(text, u"file://"));
}

// Opening the file shows both that it exists and that it can be read; the QFile closes it again on
// return.
bool Readable(const std::u16string &path) {
    QFile file(QString::fromStdU16String(path));
    return file.open(QIODevice::ReadOnly);
}

// The texts handed out by the catalogue, freed when the page is built.
struct CatalogueText {
    // Owned by this object. Copying is deleted because two holders would free the same pointer.
    // Value() makes an independent string, which is why a temporary CatalogueText can be used in
    // an assignment: the copy exists before the temporary frees its buffer.
    char16_t *text = nullptr;
    CatalogueText() = default;
    explicit CatalogueText(char16_t *t) : text(t) {}
    CatalogueText(const CatalogueText &) = delete;
    CatalogueText &operator=(const CatalogueText &) = delete;
    ~CatalogueText() { CvMarkup_Free(reinterpret_cast<void **>(&text)); }
    std::u16string Value() const { return text ? std::u16string(text) : std::u16string(); }
};

// The page folder of a work mode's usage or tutorial page; null for the modes that have none.
const char16_t *WorkModeFolder(int workMode) {
    // The position is the work mode's number, so the order matters and an unused number keeps its
    // null entry: mode 2 gives "batch", mode 4 gives null. Numbers outside 0 to 9, such as the -1
    // used when there is no document, give null too.
    static const std::array<const char16_t *, 10> folders = {u"search", u"selective", u"batch",  u"single",
                                                             nullptr,   u"organize",  u"import", u"migrate",
                                                             u"manage", u"custom"};
    return workMode >= 0 && workMode < static_cast<int>(folders.size()) ? folders[static_cast<std::size_t>(workMode)]
                                                                        : nullptr;
}

// The languages whose files are looked for, in order: the button and interface languages, English,
// then none.
std::array<std::u16string, 4> LanguageCodes(const CCorvaneDoc *doc) {
    // Without a document the first two codes are empty, so the file without a prefix is tried
    // before the English one. Equal codes are not removed; a repeated one just tests the same path
    // again.
    return {doc ? Utf16(doc->m_Languages[LANG_BUTTON].utf8) : std::u16string(),
            doc ? Utf16(doc->m_Languages[LANG_UI].utf8) : std::u16string(), u"en", u""};
}

// "<code>_<file>", or the file alone for no language.
std::u16string LanguageFile(const std::u16string &code, std::u16string_view file) {
    // For example "en" and "index.html" give "en_index.html", while an empty code gives
    // "index.html".
    return (code.empty() ? std::u16string() : code + u"_") + std::u16string(file);
}

} // namespace

std::u16string CHelpView::GuidanceFolder() const {
    return (m_pDoc ? m_pDoc->m_strInstallFolder : std::u16string()) + u"/Guidance";
}

void CHelpView::ShowTagPage(perTreenode *pTag) {
    // Names, help strings and catalogue texts below are all asked for in the button language, with
    // English when no document is attached.
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_BUTTON].utf8 : "en";
    std::u16string name;
    std::u16string text;
    // This test must stay ahead of the other branch: the Summary tab's value is a made-up pointer
    // with no node behind it, and reading its keyword would access invalid memory.
    if (pTag == SummaryTab()) {
        m_pTag = pTag;
        name = Text(CV_MSG_LABEL, language, "Messages/Panes/TabView/HelpInfo/SummaryTab/Name used in Help/Summary Tab");
        switch (m_nMode) {
        case kTagHelp:
            text = Text(CV_MSG_HELP, language,
                        "Messages/Panes/TabView/HelpInfo/SummaryTab/Tab Description/Text as Help/The Summary Tab "
                        "shows the metadata from chosen compartments which are or were in the file.");
            break;
        case kCreationGuidance:
            text = Text(CV_MSG_HELP, language,
                        "Messages/Panes/TabView/HelpInfo/SummaryTab/Creation Guidance/Text as Help/Typing on the "
                        "Summary Tab will create tabs in your vocabulary, to which you can then add structured "
                        "keywords");
            break;
        case kTapPrompt:
            text = Text(CV_MSG_HELP, language,
                        "Messages/Panes/TabView/HelpInfo/SummaryTab/TAP Prompt/Text as Help/Shift clicking buttons "
                        "on the summary tab will apply significance and quality qualifiers; clicking on the buttons "
                        "will will remove or insert tags.");
            break;
        // The tag has already been stored in m_pTag, but the page on display stays, because in
        // these two modes it depends on the work mode and comes from ShowUsagePage.
        case kAppHelp:
        case kTutorials:
            return;
        default:
            break;
        }
    } else {
        // A node counts only if its keyword is not zero and looking that keyword up leads back to
        // this same node. Otherwise the introduction is shown, m_pTag keeps its earlier value, and
        // nothing is written while the static control does not exist.
        if (!pTag || pTag->keyword == 0 || CvDbu_GetTS(pTag->keyword) != pTag) {
            if (m_pStaticHtml)
                WriteGuidancePage(u"", u"", TRUE);
            return;
        }
        m_pTag = pTag;
        const CatalogueText friendly(CvDbE_GetFriendlyName(pTag->keyword, language, 0, kTextTag, nullptr, 0));
        name = friendly.Value();
        switch (m_nMode) {
        case kTagHelp:
            text = CatalogueText(CvDbu_GetHelpStringW(pTag, 1, language, 0, kTextTag)).Value();
            break;
        case kCreationGuidance:
            // The guidance is a node of its own and its help string is what gets shown, while the
            // heading keeps the name of the tag that was asked for. With no such node the text
            // stays empty and the fallback below applies.
            if (perTreenode *guidance = CvDbE_GetCreateGuidance(pTag, 0, 0, pTag->root, nullptr, nullptr))
                text = CatalogueText(CvDbu_GetHelpStringW(guidance, 1, language, 0, kTextTag)).Value();
            break;
        case kTapPrompt:
            text = CatalogueText(CvDbu_GetTapPromptW(pTag, language, 0, kTextTag)).Value();
            break;
        case kAppHelp:
        case kTutorials:
            return;
        default:
            break;
        }
    }
    // Reached by tags without a text in the current mode and also by mode values that the switches
    // do not know, so the pane says that there is no help instead of showing an empty body.
    if (text.empty())
        text = Text(CV_MSG_HELP, language,
                    "Messages/Panes/TabView/HelpInfo/No Help Available/Text as Help/No help available for this tab");
    // The text goes on unescaped, because WriteGuidancePage has to recognise an address in its raw
    // form and does the escaping itself.
    WriteGuidancePage(name.c_str(), text.c_str(), FALSE);
}

std::u16string CHelpView::StyleSheetPath() const {
    const std::u16string folder = GuidanceFolder() + u"/";
    // Declared outside the loop so that the last candidate survives when no file is readable. The
    // last language code is empty, which makes that candidate the plain "corvane_body.css".
    std::u16string path;
    for (const std::u16string &code : LanguageCodes(m_pDoc)) {
        path = folder + LanguageFile(code, kStyleSheet);
        if (Readable(path))
            break;
    }
    return path;
}

void CHelpView::WriteGuidancePage(LPCWSTR lpszName, LPCWSTR lpszText, BOOL bIntroduction) {
    // Either pointer being null leaves the pane as it is; an empty string is accepted, and the
    // introduction is requested with two of them.
    if (!lpszName || !lpszText)
        return;
    const std::u16string text(lpszText);
    // Checked before the introduction flag and before any escaping. For an address the name is not
    // used and no page is built.
    if (IsAddress(text)) {
        ShowAddress(text);
        return;
    }
    const std::u16string styleSheet = StyleSheetPath();
    Layout();
    // One control is visible at a time: the edit and static controls are hidden before the HTML
    // control is shown, since an earlier address may have left the static one in front.
    m_edit.ShowWindow(SW_HIDE);
    if (m_pStaticHtml)
        m_pStaticHtml->ShowWindow(SW_HIDE);
    m_htmlCtrl.ShowWindow(SW_SHOW);
    // The escaped name is used twice, in the title here and in the heading made by PageBody, so
    // PageBody must not escape it again.
    const std::u16string name = Escaped(lpszName);
    const std::u16string head =
        u"<html>  <head>    <meta http-equiv=\"Content-Language\" content=\"en-us\">    <meta "
        u"http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">    <link rel=\"stylesheet\" "
        u"type=\"text/css\" href=\"" +
        cvgui::HtmlEscape(styleSheet) + u"\">    <title>&#147;" + name +
        u"&#148; Tag</title>  </head>  <body id=\"guidancepane\">";
    const std::u16string tail = u" </body></html>";
    // The control keeps this string and writes it once its first document has loaded, so a page
    // built early is not lost.
    m_htmlCtrl.SetHTML(head + u" " + PageBody(name, Escaped(text), bIntroduction) + u" " + tail);
}

std::u16string CHelpView::PageBody(const std::u16string &name, const std::u16string &text, BOOL bIntroduction) const {
    const char *language = m_pDoc ? m_pDoc->m_Languages[LANG_BUTTON].utf8 : "en";
    // Takes a catalogue key, not a text. What comes back is placed in the page as markup, without
    // escaping, unlike the name and text parameters, which the caller must already have escaped.
    const auto help = [language](const char *key) { return Text(CV_MSG_HELP, language, key); };
    const std::u16string folder = cvgui::HtmlEscape(GuidanceFolder());
    if (bIntroduction || m_nMode == 0x100) {
        // Builds one table row from an icon file of the Guidance folder and the keys of its
        // heading and body. The folder was escaped above because it ends up inside an attribute.
        const auto row = [&](const char16_t *icon, const char *heading, const char *body) {
            return u"<tr><td valign=\"top\"><img src=\"" + folder + u"/" + icon + u"\"></td><td valign=\"top\"><b>" +
                   help(heading) + u"</b>: " + help(body) + u"</td></tr>";
        };
        return u"<div id=\"nothingselected\" class=\"guidanceicon\"></div><div id=\"step0\"><div "
               u"class=\"guidancetitle\"><h1>Guidance Pane</h1></div><div class=\"guidancetext\"><h2>" +
               help("A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                    "Part1 as help/The Guidance Pane shows task-related information about the foregrounded TAP "
                    "Interface tab or focused tree node.") +
               u"</h2><p>" +
               help("A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                    "Part2 as help/When a tag vocabulary is created, the owner can provide three types of "
                    "information, which will be displayed here depending on the task being performed:") +
               u"</p><table cellpadding=\"5\" cellspacing=\"0\">" +
               row(u"tagdesc_icon.png",
                   "A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                   "Tag Description Heading/Tag Description",
                   "A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                   "Tag Description Body/This text describes what the specific tag means, and is shown when a tree "
                   "node is clicked in &#147;Manage Tags&#148; mode.") +
               row(u"creationguidance_icon.png",
                   "A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                   "Creation Guidance Heading/Creation Guidance",
                   "A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                   "Creation Guidance Body/This text provides suggestions for new tags on a tab or in the tree. For "
                   "example, if the &#147;People&#148; tag has focus, this pane will display suggestions for the "
                   "nature of the tags you would create under &#147;People&#148; , such as &#147;Family&#148;, "
                   "&#147;Friends&#148;, &#147;Neighbors&#148;, etc.") +
               row(u"whackprompt_icon.png",
                   "A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                   "TAP Prompt Heading/TAP Prompt",
                   "A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                   "TAP Prompt Body/For efficient tagging, the TAP Interface prompt will tell you what to look for. "
                   "For photos, it will suggest the kind of details to look for in the photo; for music, it will "
                   "suggest how to go about finding the right tag value in the TagBag.") +
               u"</table><p>" +
               help("A Reorganization of CVAP/Guidance Pane/Unknown Mode/"
                    "Additional Body/You can customize this text to make it easy to remember exactly what a tag "
                    "means and how it should be used. Consult the &#147;Creation Guidance&#148; documentation for "
                    "more information.") +
               u"</p></div></div>";
    }
    // Modes 1 to 3: the icon and the two parts of the title around the tag's name.
    struct TagMode {
        // The mode is compared with m_nMode. The icon is used as the id of the page's icon
        // element, and the two keys give the words before and after the quoted tag name.
        int mode;
        const char16_t *icon;
        const char *before;
        const char *after;
    };
    static const TagMode kTagModes[] = {
        {kTagHelp, u"tagdesctext",
         "A Reorganization of CVAP/Guidance Pane/Tag description/Part0 as help/Information about the",
         "A Reorganization of CVAP/Guidance Pane/Tag description/Part1 as help/tag"},
        {kCreationGuidance, u"creationguidancetext",
         "A Reorganization of CVAP/Guidance Pane/Creation Guidance/Part1 as help/Creating tags under the",
         "A Reorganization of CVAP/Guidance Pane/Creation Guidance/Part2 as help/tag"},
        {kTapPrompt, u"whackprompttext",
         "A Reorganization of CVAP/Guidance Pane/TAP prompt/Part1a as help/Considerations under the",
         "A Reorganization of CVAP/Guidance Pane/TAP prompt/Part2 as help/tag"},
    };
    // These defaults stand for a mode that has no row in the table: a tag named People then gets
    // the heading: When you apply the "People" tag.
    const char16_t *iconId = u"whackprompttext";
    std::u16string title = u"When you apply the &#147;" + name + u"&#148; tag";
    if (m_nMode == kAppHelp || m_nMode == kTutorials)
        title = u"&#147;" + name + u"&#148; tag";
    for (const TagMode &tagMode : kTagModes) {
        // A matching row replaces both defaults. In creation guidance mode the id becomes
        // "creationguidancetext", and the heading is the "Creating tags under the" text, the
        // quoted name and the "tag" text, each in the button language.
        if (tagMode.mode != m_nMode)
            continue;
        iconId = tagMode.icon;
        title = help(tagMode.before) + u" &#147;" + name + u"&#148; " + help(tagMode.after);
    }
    return u"<div id=\"" + std::u16string(iconId) +
           u"\" class=\"guidanceicon\"></div><div id=\"step0\"><div class=\"guidancetitle\"><h1>" + title +
           u"</h1></div><div class=\"guidancetext\"><p>" + text + u"</p></div></div>";
}

void CHelpView::ShowUsagePage() {
    if (m_nMode != kAppHelp && m_nMode != kTutorials)
        return;
    // No document or a work mode without a folder gives null; the loop is then skipped and
    // ShowAddress receives an empty address.
    const char16_t *modeFolder = WorkModeFolder(m_pDoc ? m_pDoc->m_nWorkMode : -1);
    const std::u16string folder = GuidanceFolder() + (m_nMode == kAppHelp ? u"/usage/" : u"/videos/");
    std::u16string address;
    if (modeFolder) {
        for (const std::u16string &code : LanguageCodes(m_pDoc)) {
            const std::u16string path = folder + modeFolder + u"/" + LanguageFile(code, u"index.html");
            // Set before the test, so if no candidate can be read the address of the last one is
            // still shown. In usage mode with work mode 2 and button language "fr", the first
            // candidate is "usage/batch/fr_index.html" and the last "usage/batch/index.html".
            address = u"file://" + path;
            if (Readable(path))
                break;
        }
    }
    ShowAddress(address);
}
