// The keyword import and compatibility pages: each box stands for one bit of the document's import or export
// mask. The two import pages share the import mask; only the Compatibility page writes both masks into the
// settings file, whether it changed or not.
#include "setup/import_pages.h"

#include "cvplatform/utf.h"
#include "document/catalogue_text.h"
#include "document/cfg_keys.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"

#include <QGroupBox>

#include <span>

namespace {

// A box of a page: its id, the bit it stands for, its caption key (help kind when help is set) and place.
struct BitBox {
    // Control id, unique within one table but reused between them with other meanings: 1791 stands
    // for 0x10000 in the structure table and for 0x1000 in the compatibility table. An id
    // therefore has to be looked up in its own page's table.
    UINT id;
    // The mask bit the box shows and writes. It is 0 for the Compatibility delimiters, whose
    // choice is stored as a number across three bits instead of one bit per box.
    int bit;
    // Null marks a delimiter box, which takes its text from kDelimiterTexts and not from the
    // catalogue. FillPage must test for that before it asks for a text.
    const char *caption;
    // Picks the lookup used for the caption: cvtext::Help when true, cvtext::Label when false. It
    // has no effect on a row without a caption.
    bool help;
    // Relative to the control's parent. For the Compatibility delimiters that is their group box,
    // because CreateControls moves them into it.
    RECT rect;
};

// These prefixes are macros because adjacent string literals are joined at compile time, which a
// named constant would not allow. Each ends with a slash, so the literal that follows starts with
// the next path element.
#define KEYWORDS_KEY "A Reorganization of CVAP/Dialogs/Options/ExternalApplication/"
#define STRUCTURE_KEY "A Reorganization of CVAP/Dialogs/Options/ImportStructure/"
#define COMPATIBILITY_KEY "A Reorganization of CVAP/Dialogs/Options/Compatibility/"

// Row i describes m_wndBoxes[i]; creating, filling, looking up and applying all rely on that
// pairing. The loops run to m_wndBoxes.size(), so a row added or removed here needs the same
// change to the size of that array.
constexpr BitBox kKeywordBoxes[] = {
    {1791, COptionsImportKeywordsPage::kFilePropertiesBit,
     KEYWORDS_KEY "Checkbox/FileProperties/Caption/Windows Explorer File Properties (tiff tag x9C9E)", false,
     RECT{18, 26, 626, 46}},
    {1792, 0x40000, KEYWORDS_KEY "Checkbox/IPTC/Caption/IPTC", false, RECT{18, 46, 626, 66}},
    {1237, 0x20000, KEYWORDS_KEY "Checkbox/DublinCoreSubject/Caption/dc:subject", false, RECT{28, 94, 616, 114}},
    {1238, 0x80000, KEYWORDS_KEY "Checkbox/PDFKeywords/Caption/pdf:keywords", false, RECT{28, 114, 616, 134}},
    {1239, 0x100000, KEYWORDS_KEY "Checkbox/IPTC4XMPCoreKeywords/Caption/Iptc4xmpCore:keywords", false,
     RECT{28, 134, 616, 154}},
    {1790, 0x8000,
     KEYWORDS_KEY "Checkbox/IgnoreIPTCifCVMDPresent/Caption/Ignore unpathed keywords if file contains CVMD", false,
     RECT{18, 196, 626, 216}},
    {1240, 0x1000000,
     KEYWORDS_KEY "Checkbox/UseTagBag/Caption/AddToTagBag/Text as Help/Present keywords in TagBag for manual filing",
     true, RECT{18, 216, 626, 236}},
    {1241, 0x2000000,
     KEYWORDS_KEY
     "Checkbox/SameFromNowOn/Caption/SameForAll/Text as Help/Treat same keyword identically for all future "
     "files",
     true, RECT{18, 236, 626, 256}},
    {1242, 0x4000000,
     KEYWORDS_KEY
     "Checkbox/SameForThumbstrip/Caption/Text as Help/Treat same keyword identically temporarily (all files "
     "in the same thumbstrip set) ",
     true, RECT{18, 256, 626, 276}},
};

// Each entry carries its control id, so nothing here pairs this table with the boxes by index and
// its order may differ from kKeywordBoxes. An id that changes there has to change here too.
constexpr cvtips::ToolTipKey kKeywordTips[] = {
    {1790, KEYWORDS_KEY "Checkbox/IgnoreIPTCifCVMDPresent/ToolTip/Text as Tooltip/Enable this option if you want to "
                        "ignore IPTC keywords if CVMD is already present in a file."},
    {1791, KEYWORDS_KEY "Checkbox/FileProperties/ToolTip/Text as Tooltip/Enable this option if you want to import "
                        "keywords stored as Windows File Properties."},
    {1792,
     KEYWORDS_KEY "Checkbox/IPTC/ToolTip/Text as Tooltip/Enable this option if you want to import IPTC keywords."},
    {1237, KEYWORDS_KEY "Checkbox/DublinCoreSubject/ToolTip/Text as Tooltip/Enable this option if you want to import "
                        "Dublin Core metadata."},
    {1238, KEYWORDS_KEY "Checkbox/PDFKeywords/ToolTip/Text as Tooltip/Enable this option if you want to import PDF "
                        "metadata."},
    {1239,
     KEYWORDS_KEY "Checkbox/IPTC4XMPCoreKeywords/ToolTip/Text as Tooltip/Enable this option if you want to import "
                  "IPTC4XMPCore Keywords."},
    {1240, KEYWORDS_KEY "Checkbox/UseTagBag/ToolTip/Text as Tooltip/Enable this option if you want to see keywords in "
                        "the TagBag."},
    {1241,
     KEYWORDS_KEY "Checkbox/SameFromNowOn/ToolTip/Text as Tooltip/Enable this option if you want to keep track of "
                  "how keywords are filed permanently."},
    {1242, KEYWORDS_KEY "Checkbox/SameForThumbstrip/ToolTip/Text as Tooltip/Enable this option if you want to "
                        "automatically update all the tags in files in the Thumbstrip."},
};

// The order is a stored format. On the Compatibility page entry i has the code i + 1, so the full
// stop is 1, the slash 6 and the backslash 7; on the Import Structure page the rows without a
// caption take these texts in turn. Reordering the list would change the meaning of saved masks.
constexpr const char *kDelimiterTexts[] = {".", ",", ";", ":", "|", "/", "\\"};

// Row i describes m_wndBoxes[i], as in the keywords table. Several bits also have a row there, for
// example 0x1000000, 0x2000000, 0x4000000 and 0x40000, so both pages show and write the same
// setting. The seven delimiter rows own bits 0x1 to 0x40, one each, so several delimiters can be
// on at once: full stop and slash together give 0x21.
constexpr BitBox kStructureBoxes[] = {
    {1240, 0x1000000,
     STRUCTURE_KEY "Checkbox/TagBag/Caption/Option2/Text as Help/Present leftover keywords in TagBag for manual filing",
     true, RECT{18, 26, 626, 46}},
    {1796, 0x40000000,
     STRUCTURE_KEY "Checkbox/IgnoreAssociations/Caption/Option1/Text as Help/Ignore existing associations", true,
     RECT{18, 46, 626, 66}},
    {1244, 0x20000000,
     STRUCTURE_KEY
     "Checkbox/AutoCreateBranches/Caption/Option4/Text as Help/Auto create entire branches at top level as "
     "needed",
     true, RECT{18, 66, 626, 86}},
    {1797, 0x10000000,
     STRUCTURE_KEY "Checkbox/AutoFileExistingPathMatches/Caption/Option3/Text as Help/Auto file descendents of known "
                   "branches",
     true, RECT{18, 86, 626, 106}},
    {1242, 0x4000000,
     STRUCTURE_KEY "Checkbox/SameForThumbstrip/Caption/Option6/Text as Help/Treat same keyword identically temporarily "
                   "(all files in the same thumbstrip set)",
     true, RECT{18, 106, 626, 126}},
    {1241, 0x2000000,
     STRUCTURE_KEY "Checkbox/SameFromNowOn/Caption/Option5/Text as Help/Create associations that treat same keyword "
                   "identically for all future files",
     true, RECT{18, 126, 626, 146}},
    {1555, 0x1, nullptr, false, RECT{18, 178, 78, 198}},
    {1556, 0x2, nullptr, false, RECT{88, 178, 148, 198}},
    {1557, 0x4, nullptr, false, RECT{158, 178, 218, 198}},
    {1558, 0x8, nullptr, false, RECT{228, 178, 288, 198}},
    {1802, 0x10, nullptr, false, RECT{298, 178, 358, 198}},
    {1560, 0x20, nullptr, false, RECT{368, 178, 428, 198}},
    {1561, 0x40, nullptr, false, RECT{438, 178, 498, 198}},
    {1791, 0x10000,
     STRUCTURE_KEY "Checkbox/Microsoft Digital Image Library/Caption/Microsoft Digital Image Library (tiff tag x4747)",
     false, RECT{18, 236, 626, 256}},
    {1792, 0x40000, STRUCTURE_KEY "Checkbox/IPTC/Caption/Standard IPTC keywords (code 25)", false,
     RECT{18, 256, 626, 276}},
    {1237, 0x20000, STRUCTURE_KEY "Checkbox/dc:subject/Caption/dc:subject", false, RECT{18, 280, 626, 300}},
    {1238, 0x80000, STRUCTURE_KEY "Checkbox/pdf:Keywords/Caption/pdf:Keywords", false, RECT{18, 300, 626, 320}},
    {1239, 0x100000, STRUCTURE_KEY "Checkbox/Iptc4xmpCore:Keywords/Caption/Iptc4xmpCore:Keywords", false,
     RECT{18, 320, 626, 340}},
    {1243, 0x200000,
     STRUCTURE_KEY "Checkbox/MicrosoftLKXMP/Caption/MicrosoftPhoto:LastKeywordXMP (Windows Vista Photo Gallery)", false,
     RECT{18, 340, 626, 360}},
};

// Lacks the page prefix, so it is written directly after STRUCTURE_KEY and the literals join into
// one key. The seven delimiter boxes share this one text.
#define DELIMITER_TIP                                                                                                  \
    "Checkbox/DelimiterCharacter/ToolTip/Text as Tooltip/Enable this option to indicate this character should be "     \
    "interpreted as a structure delimiter."

// Matched by control id and not by position. The ids are those of kStructureBoxes, several of
// which also occur on the other two pages with tips of their own.
constexpr cvtips::ToolTipKey kStructureTips[] = {
    {1237, STRUCTURE_KEY "Checkbox/dc:subject/ToolTip/Text as Tooltip/Enable this option if you want to import "
                         "delimited metadata found in Dublin Core metadata."},
    {1238, STRUCTURE_KEY "Checkbox/pdf:Keywords/ToolTip/Text as Tooltip/Enable this option if you want to import "
                         "delimited metadata found in PDF metadata."},
    {1239, STRUCTURE_KEY "Checkbox/Iptc4xmpCore:Keywords/ToolTip/Text as Tooltip/Enable this option if you want to "
                         "import delimited metadata found in IPTC4XMPCore."},
    {1240, STRUCTURE_KEY "Checkbox/TagBag/ToolTip/Text as Tooltip/Enable this option if you want structured tags "
                         "presented in the TagBag (usually only unstructured tags are shown in the TagBag)."},
    {1241, STRUCTURE_KEY "Checkbox/SameFromNowOn/ToolTip/Text as Tooltip/Enable this option if you want every instance "
                         "of a keyword treated the same in all future files."},
    {1242, STRUCTURE_KEY "Checkbox/SameForThumbstrip/ToolTip/Text as Tooltip/Enable this option if you want every "
                         "instance of a keyword treated the same in all Thumbstrip files."},
    {1243, STRUCTURE_KEY "Checkbox/MicrosoftLKXMP/ToolTip/Text as Tooltip/Enable this option if you want to import "
                         "structured metadata embedded by Microsoft Windows Vista."},
    {1244, STRUCTURE_KEY "Checkbox/AutoCreateBranches/ToolTip/Text as Tooltip/Enable this option if you want (for "
                         "discovered structured keywords) parallel structures created at the top level of your default "
                         "tag vocabulary."},
    {1555, STRUCTURE_KEY DELIMITER_TIP},
    {1556, STRUCTURE_KEY DELIMITER_TIP},
    {1557, STRUCTURE_KEY DELIMITER_TIP},
    {1558, STRUCTURE_KEY DELIMITER_TIP},
    {1802, STRUCTURE_KEY DELIMITER_TIP},
    {1560, STRUCTURE_KEY DELIMITER_TIP},
    {1561, STRUCTURE_KEY DELIMITER_TIP},
    {1791, STRUCTURE_KEY "Checkbox/Microsoft Digital Image Library/ToolTip/Text as Tooltip/Enable this option if you "
                         "want to import keywords added to files by Microsoft Digital Image Suite Library."},
    {1792, STRUCTURE_KEY "Checkbox/IPTC/ToolTip/Text as Tooltip/Enable this option if you want to import delimited "
                         "metadata found in IPTC keywords."},
    {1796, STRUCTURE_KEY "Checkbox/IgnoreAssociations/ToolTip/Text as Tooltip/Enable this option if you want to ignore "
                         "existing flat keyword to structured keyword associations (usually only a temporary thing)."},
    {1797, STRUCTURE_KEY "Checkbox/AutoFileExistingPathMatches/ToolTip/Text as Tooltip/Enable this option if you want "
                         "to auto file discovered structured keywords with matching tags."},
};

// Compatibility: 1797, the path forms, the delimiters (bit 0: their code lives in bits 16 to 18), the
// destinations.
constexpr BitBox kCompatibilityBoxes[] = {
    {1797, 0x2000, COMPATIBILITY_KEY "Checkbox/x4747/Caption/Microsoft Digital Image Library (TIFF tag 0x4747)", false,
     RECT{18, 24, 626, 44}},
    {1799, 0x4, COMPATIBILITY_KEY "RadioButton/Full paths/Caption/Full paths", false, RECT{18, 74, 300, 94}},
    {1411, 0x1, COMPATIBILITY_KEY "RadioButton/DeepestLeafOnly/Caption/Deepest leaf node only", false,
     RECT{18, 148, 300, 168}},
    {1803, 0x2, COMPATIBILITY_KEY "RadioButton/AllLevelsSeparately/Caption/Each path element separately", false,
     RECT{18, 168, 300, 188}},
    {1555, 0, nullptr, false, RECT{10, 20, 60, 40}},
    {1556, 0, nullptr, false, RECT{70, 20, 120, 40}},
    {1557, 0, nullptr, false, RECT{130, 20, 180, 40}},
    {1558, 0, nullptr, false, RECT{190, 20, 240, 40}},
    {1802, 0, nullptr, false, RECT{250, 20, 300, 40}},
    {1560, 0, nullptr, false, RECT{310, 20, 360, 40}},
    {1561, 0, nullptr, false, RECT{370, 20, 420, 40}},
    {1792, 0x40, COMPATIBILITY_KEY "Checkbox/IPTC/Caption/IPTC", false, RECT{18, 222, 626, 242}},
    {1791, 0x1000, COMPATIBILITY_KEY "Checkbox/FileProperties/Caption/Windows Explorer File Properties", false,
     RECT{18, 242, 626, 262}},
    {1237, 0x80, COMPATIBILITY_KEY "Checkbox/dc:subject/Caption/dc:subject", false, RECT{18, 262, 626, 282}},
    {1238, 0x200, COMPATIBILITY_KEY "Checkbox/pdf:Keywords/Caption/pdf:Keywords", false, RECT{18, 282, 626, 302}},
    {1239, 0x100, COMPATIBILITY_KEY "Checkbox/Iptc4xmpCore:Keywords/Caption/Iptc4xmpCore:Keywords", false,
     RECT{18, 302, 626, 322}},
    {1243, 0x400, COMPATIBILITY_KEY "Checkbox/WPG/Caption/Windows Vista Photo Gallery (MicrosoftPhoto:LastKeywordXMP)",
     false, RECT{18, 322, 626, 342}},
};
// Index of the full stop's row in kCompatibilityBoxes, after the four rows 1797, 1799, 1411 and
// 1803. The seven delimiter rows must stay together from here in the order of kDelimiterTexts; a
// row inserted above them moves this number.
constexpr int kFirstDelimiterBox = 4;

// Written directly after COMPATIBILITY_KEY, which supplies the start of the key. The seven
// delimiter buttons share it.
#define COMPAT_DELIMITER_TIP                                                                                           \
    "RadioButton/DelimiterCharacter/ToolTip/Text as Tooltip/Set this character as the delimiter character for full "   \
    "hierarchy keyword embedding."

// Besides the boxes this table covers id 1643, which has no row in kCompatibilityBoxes, and whose
// key lies under the General page's branch.
constexpr cvtips::ToolTipKey kCompatibilityTips[] = {
    {1237, COMPATIBILITY_KEY "Checkbox/dc:subject/ToolTip/Text as Tooltip/Enable this option to embed metadata in the "
                             "Dublin Core:Subject field (XMP-based)."},
    {1238,
     COMPATIBILITY_KEY "Checkbox/pdf:Keywords/ToolTip/Text as Tooltip/Enable this option to embed metadata in the "
                       "PDF:Keywords field (XMP-based)."},
    {1239, COMPATIBILITY_KEY "Checkbox/Iptc4xmpCore:Keywords/ToolTip/Text as Tooltip/Enable this option to embed "
                             "metadata in the IPTC4XMPCore:Keywords field (XMP-based)."},
    {1243, COMPATIBILITY_KEY "Checkbox/MicrosoftPhoto:LastKeywordXMP/ToolTip/Text as Tooltip/Enable this option to "
                             "embed metadata in a format compatible with Microsoft Windows Vista"},
    {1411, COMPATIBILITY_KEY "RadioButton/DeepestLeafOnly/ToolTip/Text as Tooltip/Enable this option if you want to "
                             "embed only the deepest nested nodes without ancestors."},
    {1555, COMPATIBILITY_KEY COMPAT_DELIMITER_TIP},
    {1556, COMPATIBILITY_KEY COMPAT_DELIMITER_TIP},
    {1557, COMPATIBILITY_KEY COMPAT_DELIMITER_TIP},
    {1558, COMPATIBILITY_KEY COMPAT_DELIMITER_TIP},
    {1802, COMPATIBILITY_KEY COMPAT_DELIMITER_TIP},
    {1560, COMPATIBILITY_KEY COMPAT_DELIMITER_TIP},
    {1561, COMPATIBILITY_KEY COMPAT_DELIMITER_TIP},
    {1643, "A Reorganization of CVAP/Dialogs/Options/General/Combobox/XMP Embedding/Tooltip/Text as Tooltip/Select how "
           "CVMD should be embedding within XMP."},
    {1791, COMPATIBILITY_KEY "Checkbox/MSProperties/ToolTip/Text as Tooltip/Enable this option to embed metadata in a "
                             "format compatible with Microsoft Windows Explorer File Properties panel."},
    {1792, COMPATIBILITY_KEY "Checkbox/IPTC/ToolTip/Text as Tooltip/Enable this option to embed metadata as IPTC."},
    {1797, COMPATIBILITY_KEY "Checkbox/x4747/ToolTip/Text as Tooltip/Enable this option to embed metadata in a format "
                             "compatible with Microsoft Digital Image Suite (XML-based)."},
    {1799, COMPATIBILITY_KEY "RadioButton/Full paths/ToolTip/Text as Tooltip/Enable this option if you want the full "
                             "hierarchy for a tag represented as a single delimited keyword."},
    {1803,
     COMPATIBILITY_KEY "RadioButton/AllLevelsSeparately/ToolTip/Text as Tooltip/Enable this option if you want to "
                       "embed all tags including ancestors separately (not delimited)."},
};

// The delimiter code takes three bits of the export mask, 16 to 18, which hold 0 to 7. Code 2, the
// comma, is stored as 0x20000 and code 7, the backslash, as 0x70000.
constexpr int kDelimiterShift = 16;
// No row of kCompatibilityBoxes may use a bit inside this field (0x70000), or the box and the
// delimiter would overwrite each other.
constexpr int kDelimiterMask = 0x7 << kDelimiterShift;
// Bit 22, set while the first entry of the XMP embedding list is selected. It lies inside
// kEmbeddingBits, so it has to be set after those are cleared.
constexpr int kXmpEmbedding = 0x400000;
// Bits 20 to 22, cleared by every changed apply of the Compatibility page.
constexpr int kEmbeddingBits = 0x700000;

// Gives exactly 1 or 0, so the result serves both as a condition and as a number. A state other
// than BST_CHECKED, such as an indeterminate one, counts as not ticked.
int Ticked(const CButton &box) {
    return box.GetCheck() == BST_CHECKED ? 1 : 0;
}

// Finds the row with the id and returns the box at the same index, which is right only while the
// table and the array run in parallel and the array is at least as long as the table.
CButton *FindBox(std::span<const BitBox> table, std::span<CButton> boxes, UINT id) {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return &boxes[i];
    // An id without a row gives null. The click handlers use the result of Box without a test, so
    // a row whose id they name must not be dropped from its table.
    return nullptr;
}

// Changes the given bit only and leaves the rest of the mask as it was, which lets several pages
// share one mask. With mask 0x50000 and bit 0x40000, off gives 0x10000 and on leaves 0x50000.
void SetBit(int &mask, int bit, bool on) {
    mask = on ? mask | bit : mask & ~bit;
}

} // namespace

// --- COptionsImportKeywordsPage -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COptionsImportKeywordsPage, COptionsPage)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_SAME_FOR_FUTURE, OnSameForFuture)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_SAME_FOR_THUMBSTRIP, OnSameForThumbstrip)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_IGNORE_IF_CVMD, OnOptionChanged)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_FILE_PROPERTIES, OnOptionChanged)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_IPTC, OnOptionChanged)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_DC_SUBJECT, OnOptionChanged)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_PDF_KEYWORDS, OnOptionChanged)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_IPTC4XMP_KEYWORDS, OnOptionChanged)
ON_BN_CLICKED(COptionsImportKeywordsPage::IDC_TAG_BAG, OnOptionChanged)
END_MESSAGE_MAP()

COptionsImportKeywordsPage::COptionsImportKeywordsPage() : COptionsPage(IDD, u"Import Keywords") {}

// The result is a view of a constant table that exists for the whole run, so it stays valid after
// the call and after the page is gone.
std::span<const cvtips::ToolTipKey> COptionsImportKeywordsPage::ToolTipTable() const {
    return kKeywordTips;
}

// Looks the id up among this page's rows; the same id on another page is a different control and
// may mean a different bit.
CButton *COptionsImportKeywordsPage::Box(UINT id) {
    return FindBox(kKeywordBoxes, m_wndBoxes, id);
}

// Makes the controls without text or ticks, which FillPage supplies. The XMP group lies inside the
// compartments group, and its three boxes are indented to match.
void COptionsImportKeywordsPage::CreateControls(QWidget *) {
    MakeGroup(m_wndCompartmentsGroup, IDC_COMPARTMENTS_GROUP, RECT{8, 6, 632, 170});
    MakeGroup(m_wndXmpGroup, IDC_XMP_GROUP, RECT{18, 72, 622, 162});
    MakeGroup(m_wndMigrateGroup, IDC_MIGRATE_GROUP, RECT{8, 176, 632, 286});
    // The automatic check box style makes a box toggle itself on a click, so the handlers only
    // have to deal with the other boxes.
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i)
        MakeButton(m_wndBoxes[i], kKeywordBoxes[i].id, kKeywordBoxes[i].rect, BS_AUTOCHECKBOX);
}

// Sets the captions and takes the ticks from the document's import mask, overwriting any ticks the
// user has not applied yet.
void COptionsImportKeywordsPage::FillPage() {
    SetLabel(m_wndCompartmentsGroup, KEYWORDS_KEY "Groupbox/Data Compartments/Caption/Data Compartments");
    SetLabel(m_wndXmpGroup, KEYWORDS_KEY "Groupbox/XMP-based/Caption/XMP-based metadata:");
    SetLabel(m_wndMigrateGroup,
             KEYWORDS_KEY "Groupbox/Migrate Keywords/Caption/Migrate Keywords To Structured Vocabulary");
    // Without a document the mask counts as 0, so the page shows its captions with every box
    // empty; ApplyOptions then writes nothing.
    const int mask = m_pDoc ? m_pDoc->m_nCompatibilityImportOptions : 0;
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i) {
        const BitBox &box = kKeywordBoxes[i];
        // The text returned by the lookup is a temporary that lives until the end of this
        // statement, so its c_str() is valid for the call but must not be kept.
        m_wndBoxes[i].SetWindowText((box.help ? cvtext::Help(box.caption) : cvtext::Label(box.caption)).c_str());
        // The test gives true when any bit of box.bit is set, which for a single bit is the same
        // as the bit itself.
        m_wndBoxes[i].SetCheck((mask & box.bit) ? BST_CHECKED : BST_UNCHECKED);
    }
}

// The permanent and the thumbstrip choice exclude each other, but both may be off. The clicked box
// has already toggled itself, and the handler runs for ticking and unticking alike; when the box
// is unticked the other is empty as a rule, so clearing it changes nothing.
void COptionsImportKeywordsPage::OnSameForFuture() {
    Box(IDC_SAME_FOR_THUMBSTRIP)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

// The counterpart of OnSameForFuture. Bits 0x2000000 and 0x4000000 are also shown on the Import
// Structure page, which keeps the same exclusion, so both pairs of handlers should be changed
// together.
void COptionsImportKeywordsPage::OnSameForThumbstrip() {
    Box(IDC_SAME_FOR_FUTURE)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

// ApplyOptions runs first, as the argument, so FinishApply is called when the document already
// holds the new values.
BOOL COptionsImportKeywordsPage::OnApply() {
    return FinishApply(ApplyOptions());
}

// Writes one bit per row into the document's import mask and leaves the bits that have no row
// here, among them those that only the Import Structure page edits.
BOOL COptionsImportKeywordsPage::ApplyOptions() {
    // An unchanged page must not write: its ticks may be older than the mask, which the Import
    // Structure page also changes. Both early exits count as success.
    if (!m_bChanged || !m_pDoc)
        return TRUE;
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i)
        SetBit(m_pDoc->m_nCompatibilityImportOptions, kKeywordBoxes[i].bit, Ticked(m_wndBoxes[i]));
    // Called once after the loop, when the mask holds the state of every box and not a mixture of
    // old and new bits.
    m_pDoc->SaveSettings();
    return TRUE;
}

// --- COptionsImportStructurePage ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COptionsImportStructurePage, COptionsPage)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_TAG_BAG, OnTagBag)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_AUTO_CREATE_BRANCHES, OnAutoCreateBranches)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_SAME_FOR_FUTURE, OnSameForFuture)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_SAME_FOR_THUMBSTRIP, OnSameForThumbstrip)
ON_BN_CLICKED(1555, OnOptionChanged)
ON_BN_CLICKED(1556, OnOptionChanged)
ON_BN_CLICKED(1557, OnOptionChanged)
ON_BN_CLICKED(1558, OnOptionChanged)
ON_BN_CLICKED(1802, OnOptionChanged)
ON_BN_CLICKED(1560, OnOptionChanged)
ON_BN_CLICKED(1561, OnOptionChanged)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_DIGITAL_IMAGE_LIBRARY, OnOptionChanged)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_IPTC, OnOptionChanged)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_DC_SUBJECT, OnOptionChanged)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_PDF_KEYWORDS, OnOptionChanged)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_IPTC4XMP_KEYWORDS, OnOptionChanged)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_LAST_KEYWORD_XMP, OnOptionChanged)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_IGNORE_ASSOCIATIONS, OnOptionChanged)
ON_BN_CLICKED(COptionsImportStructurePage::IDC_AUTO_FILE, OnOptionChanged)
END_MESSAGE_MAP()

COptionsImportStructurePage::COptionsImportStructurePage() : COptionsPage(IDD, u"Import Structure") {}

// Returns a view of the constant table, not a copy, so the caller owns nothing.
std::span<const cvtips::ToolTipKey> COptionsImportStructurePage::ToolTipTable() const {
    return kStructureTips;
}

// Searches kStructureBoxes, where ids 1791 and 1797 have other bits than in the compatibility
// table.
CButton *COptionsImportStructurePage::Box(UINT id) {
    return FindBox(kStructureBoxes, m_wndBoxes, id);
}

// The delimiters are check boxes here, not radio buttons as on the Compatibility page, because an
// import may recognise several of them at the same time.
void COptionsImportStructurePage::CreateControls(QWidget *) {
    MakeGroup(m_wndFilingGroup, IDC_FILING_GROUP, RECT{8, 6, 632, 152});
    MakeGroup(m_wndDelimiterGroup, IDC_DELIMITER_GROUP, RECT{8, 158, 632, 206});
    MakeGroup(m_wndWhatGroup, IDC_WHAT_GROUP, RECT{8, 214, 632, 368});
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i)
        MakeButton(m_wndBoxes[i], kStructureBoxes[i].id, kStructureBoxes[i].rect, BS_AUTOCHECKBOX);
}

// Works like the keywords page on the same mask, but also has rows without a caption to fill.
void COptionsImportStructurePage::FillPage() {
    SetLabel(m_wndFilingGroup, STRUCTURE_KEY "Groupbox/Filing Imported Structured Tags/Caption/Filing Imported "
                                             "Structured Tags");
    SetLabel(m_wndDelimiterGroup, STRUCTURE_KEY "Groupbox/Delimiters/Caption/Delimiter Characters (for all types)");
    SetLabel(m_wndWhatGroup, STRUCTURE_KEY "Checkbox/WhatToImport/Caption/What to import:");
    const int mask = m_pDoc ? m_pDoc->m_nCompatibilityImportOptions : 0;
    // Counts only the rows without a caption, not all rows. Row 6 (id 1555) is the first of them
    // and gets the full stop; row 12 (id 1561) is the last and gets the backslash.
    int delimiter = 0;
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i) {
        const BitBox &box = kStructureBoxes[i];
        // The counter advances only when the last branch is taken. There are seven rows without a
        // caption for seven texts; an eighth would read past the end of kDelimiterTexts.
        const std::u16string caption = box.caption ? box.help ? cvtext::Help(box.caption) : cvtext::Label(box.caption)
                                                   : cvplat::Utf8ToUtf16(kDelimiterTexts[delimiter++]);
        m_wndBoxes[i].SetWindowText(caption.c_str());
        m_wndBoxes[i].SetCheck((mask & box.bit) ? BST_CHECKED : BST_UNCHECKED);
    }
}

// Manual filing replaces both automatic ways, so their bits 0x20000000 and 0x10000000 are given up
// together. The boxes change at once, the mask only in ApplyOptions.
void COptionsImportStructurePage::OnTagBag() {
    Box(IDC_AUTO_CREATE_BRANCHES)->SetCheck(BST_UNCHECKED);
    Box(IDC_AUTO_FILE)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

// Leaves the box for filing under known branches alone, so both automatic ways can be on together:
// 0x20000000 and 0x10000000 give 0x30000000.
void COptionsImportStructurePage::OnAutoCreateBranches() {
    Box(IDC_TAG_BAG)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

// Keeps the permanent and the thumbstrip choice from being on together, as on the keywords page,
// whose boxes for them stand for the same two bits.
void COptionsImportStructurePage::OnSameForFuture() {
    Box(IDC_SAME_FOR_THUMBSTRIP)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

// Clears the permanent choice and then reports the change, so that the page counts as edited even
// if the other box was already empty.
void COptionsImportStructurePage::OnSameForThumbstrip() {
    Box(IDC_SAME_FOR_FUTURE)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

// The value is handed to FinishApply after the mask has been updated in memory.
BOOL COptionsImportStructurePage::OnApply() {
    return FinishApply(ApplyOptions());
}

// The document's value only: the Compatibility page or the document's next save writes it.
BOOL COptionsImportStructurePage::ApplyOptions() {
    // As on the keywords page, an unchanged page keeps its possibly outdated ticks to itself, so
    // that it cannot undo bits the other import page has just written.
    if (!m_bChanged || !m_pDoc)
        return TRUE;
    // Bits without a row here survive. With only the TagBag and full stop boxes ticked, a mask of
    // 0x8000 becomes 0x1008001, because 0x8000 belongs to the keywords page.
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i)
        SetBit(m_pDoc->m_nCompatibilityImportOptions, kStructureBoxes[i].bit, Ticked(m_wndBoxes[i]));
    return TRUE;
}

// --- COptionsCompatibilityPage ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(COptionsCompatibilityPage, COptionsPage)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_FULL_PATHS, OnFullPaths)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_DEEPEST_LEAF, OnDeepestLeaf)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_EACH_ELEMENT, OnEachElement)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_DIGITAL_IMAGE_LIBRARY, OnOptionChanged)
ON_BN_CLICKED(1555, OnOptionChanged)
ON_BN_CLICKED(1556, OnOptionChanged)
ON_BN_CLICKED(1557, OnOptionChanged)
ON_BN_CLICKED(1558, OnOptionChanged)
ON_BN_CLICKED(1802, OnOptionChanged)
ON_BN_CLICKED(1560, OnOptionChanged)
ON_BN_CLICKED(1561, OnOptionChanged)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_IPTC, OnOptionChanged)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_FILE_PROPERTIES, OnOptionChanged)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_DC_SUBJECT, OnOptionChanged)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_PDF_KEYWORDS, OnOptionChanged)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_IPTC4XMP_KEYWORDS, OnOptionChanged)
ON_BN_CLICKED(COptionsCompatibilityPage::IDC_LAST_KEYWORD_XMP, OnOptionChanged)
ON_CBN_SELCHANGE(COptionsCompatibilityPage::IDC_XMP_EMBEDDING, OnOptionChanged)
END_MESSAGE_MAP()

COptionsCompatibilityPage::COptionsCompatibilityPage() : COptionsPage(IDD, u"Compatibility") {}

// The view refers to static data and stays valid however long the caller keeps it.
std::span<const cvtips::ToolTipKey> COptionsCompatibilityPage::ToolTipTable() const {
    return kCompatibilityTips;
}

// Serves the three path form handlers; the delimiter buttons are reached by index from
// kFirstDelimiterBox instead.
CButton *COptionsCompatibilityPage::Box(UINT id) {
    return FindBox(kCompatibilityBoxes, m_wndBoxes, id);
}

// The order matters: the group boxes come first, then all the buttons, and only then can the
// delimiters be moved into their group box, which must exist by that time.
void COptionsCompatibilityPage::CreateControls(QWidget *) {
    MakeGroup(m_wndStructuredGroup, IDC_STRUCTURED_GROUP, RECT{8, 6, 632, 50});
    MakeGroup(m_wndDelimitedGroup, IDC_DELIMITED_GROUP, RECT{8, 56, 632, 196});
    MakeGroup(m_wndDelimiterGroup, IDC_DELIMITER_GROUP, RECT{28, 96, 622, 144});
    MakeGroup(m_wndDestinationsGroup, IDC_DESTINATIONS_GROUP, RECT{8, 202, 632, 350});
    MakeGroup(m_wndXmpEmbeddingGroup, IDC_XMP_EMBEDDING_GROUP, RECT{8, 356, 632, 404});
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i) {
        const BitBox &box = kCompatibilityBoxes[i];
        // Two sets become radio buttons: the three path forms, found by id, and the delimiters,
        // found by their position in the table. All other rows are independent check boxes.
        const bool radio = box.id == IDC_FULL_PATHS || box.id == IDC_DEEPEST_LEAF || box.id == IDC_EACH_ELEMENT ||
                           (i >= kFirstDelimiterBox && i < kFirstDelimiterBox + kDelimiters.size());
        MakeButton(m_wndBoxes[i], box.id, box.rect, radio ? BS_AUTORADIOBUTTON : BS_AUTOCHECKBOX);
    }
    // The delimiters are a group of their own inside their box: a choice there leaves the path form alone.
    QWidget *delimiterBox = m_wndDelimiterGroup.GetWidget();
    // Exclusive Qt buttons exclude only their siblings under the same parent, which is why
    // changing the parent is enough to separate the two sets.
    for (std::size_t i = 0; i < kDelimiters.size(); ++i) {
        QWidget *radio = m_wndBoxes[kFirstDelimiterBox + i].GetWidget();
        // Has to be read before setParent, which moves the widget to 0, 0 of its new parent. The
        // same numbers then count from the delimiter box: 10, 20 inside a box at 28, 96 is 38, 116
        // on the page.
        const QRect place = radio->geometry();
        radio->setParent(delimiterBox);
        radio->setGeometry(place);
        // Qt hides a widget when its parent changes, so without this call the delimiter buttons
        // would stay invisible.
        radio->show();
    }
    MakeCombo(m_wndXmpEmbedding, IDC_XMP_EMBEDDING, RECT{18, 374, 400, 398});
}

// Shows the export mask. For example, 0x420004 ticks full paths (0x4), selects the comma (code 2
// in bits 16 to 18), enables the delimiters and selects the first embedding entry (0x400000).
void COptionsCompatibilityPage::FillPage() {
    SetLabel(m_wndStructuredGroup,
             COMPATIBILITY_KEY "Groupbox/Structured Destinations/Caption/Structured Destinations");
    SetLabel(m_wndDelimitedGroup, COMPATIBILITY_KEY "Groupbox/Delimited keywords/Caption/Delimited keywords");
    SetLabel(m_wndDelimiterGroup, COMPATIBILITY_KEY "Groupbox/Character/Caption/Delimiter Character (for all types)");
    SetLabel(m_wndDestinationsGroup,
             COMPATIBILITY_KEY "Groupbox/Delimited Tag Destinations/Caption/Delimited Tag Destinations");
    // The cast gives null when the widget is not a group box, and the title is then left alone.
    // This caption is fixed text and does not come from the catalogue.
    if (auto *box = qobject_cast<QGroupBox *>(m_wndXmpEmbeddingGroup.GetWidget()))
        box->setTitle(QStringLiteral("XMP embedding"));
    const int mask = m_pDoc ? m_pDoc->m_nCompatibilityExportOptions : 0;
    // 1.-3. The path form, the delimiter of the code (0 shows the slash), the destinations.
    const int code = (mask & kDelimiterMask) >> kDelimiterShift;
    for (std::size_t i = 0; i < m_wndBoxes.size(); ++i) {
        const BitBox &box = kCompatibilityBoxes[i];
        // Skips the delimiter rows: they have no key to look up, and their bit of 0 would leave
        // every one of them unticked. The next loop handles them.
        if (box.caption) {
            m_wndBoxes[i].SetWindowText(cvtext::Label(box.caption).c_str());
            m_wndBoxes[i].SetCheck((mask & box.bit) ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    for (std::size_t i = 0; i < kDelimiters.size(); ++i) {
        m_wndBoxes[kFirstDelimiterBox + i].SetWindowText(cvplat::Utf8ToUtf16(kDelimiterTexts[i]).c_str());
        // Codes count from 1 while the buttons count from 0, hence the i + 1 below. Code 0 means
        // that no delimiter has been stored yet and is shown as 6, the slash.
        const int shown = code == 0 ? 6 : code;
        m_wndBoxes[kFirstDelimiterBox + i].SetCheck(static_cast<int>(i) + 1 == shown ? BST_CHECKED : BST_UNCHECKED);
    }
    // 0x4 is the full paths bit. The other two path forms embed single elements, so a delimiter
    // has nothing to separate there.
    EnableDelimiterButtons((mask & 0x4) != 0);
    // 4. XMP embedding.
    m_XmpEmbedding.ResetContent();
    // The position of the entries carries meaning: index 0 stands for the set bit 0x400000 and
    // index 1 for the cleared one, both in SetCurSel below and in ApplyOptions. Emptying the list
    // first keeps a second fill from adding the entries twice.
    m_XmpEmbedding.AddString(cvtext::Label(COMPATIBILITY_KEY "ComboBox Values/XMP Embedding/Preserve a copy of Corvane "
                                                             "Metadata in XMP")
                                 .c_str());
    m_XmpEmbedding.AddString(
        cvtext::Label(COMPATIBILITY_KEY "ComboBox Values/XMP Embedding/Do not embed any Corvane Metadata in XMP")
            .c_str());
    m_XmpEmbedding.SetCurSel((mask & kXmpEmbedding) ? 0 : 1);
    // Comes last, when both entries and the selection are in place.
    m_wndXmpEmbedding.Flush();
}

// Changes only whether the buttons can be used. The ticked delimiter stays ticked while disabled,
// and ApplyOptions still reads it, so a switch to another path form and back keeps the choice.
void COptionsCompatibilityPage::EnableDelimiterButtons(BOOL bEnable) {
    for (std::size_t i = 0; i < kDelimiters.size(); ++i)
        m_wndBoxes[kFirstDelimiterBox + i].EnableWindow(bEnable);
}

// The clicked radio button ticks itself; the handler clears the other two, so that of the path
// bits 0x4, 0x1 and 0x2 only 0x4 is written on apply.
void COptionsCompatibilityPage::OnFullPaths() {
    EnableDelimiterButtons(TRUE);
    Box(IDC_DEEPEST_LEAF)->SetCheck(BST_UNCHECKED);
    Box(IDC_EACH_ELEMENT)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

// Leaves 0x1 as the only path bit and disables the delimiters without clearing their choice.
void COptionsCompatibilityPage::OnDeepestLeaf() {
    EnableDelimiterButtons(FALSE);
    Box(IDC_FULL_PATHS)->SetCheck(BST_UNCHECKED);
    Box(IDC_EACH_ELEMENT)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

// Leaves 0x2 as the only path bit. A further path form would need to be cleared in all three of
// these handlers and added to the radio test in CreateControls.
void COptionsCompatibilityPage::OnEachElement() {
    EnableDelimiterButtons(FALSE);
    Box(IDC_FULL_PATHS)->SetCheck(BST_UNCHECKED);
    Box(IDC_DEEPEST_LEAF)->SetCheck(BST_UNCHECKED);
    OnOptionChanged();
}

BOOL COptionsCompatibilityPage::OnApply() {
    return FinishApply(ApplyOptions());
}

// Unlike the import pages it does not return early when nothing has changed, because the settings
// are written below in any case. That also stores an import mask which the Import Structure page
// has only put into the document.
BOOL COptionsCompatibilityPage::ApplyOptions() {
    CCorvaneDoc *doc = m_pDoc;
    if (!doc)
        return TRUE;
    // A reference and not a copy: the changes below go straight into the document, and the
    // SetCfgNum calls read them from there.
    int &mask = doc->m_nCompatibilityExportOptions;
    if (m_bChanged) {
        // The single bits come first, then the delimiter field, then the embedding bits. No row
        // uses a bit of the two fields, so the steps do not disturb each other.
        for (std::size_t i = 0; i < m_wndBoxes.size(); ++i)
            if (kCompatibilityBoxes[i].bit)
                SetBit(mask, kCompatibilityBoxes[i].bit, Ticked(m_wndBoxes[i]));
        // The first ticked of full stop to vertical bar, then backslash; the slash when none is ticked.
        int code = 0;
        // The buttons are one exclusive set, so at most one should match; the test for code == 0
        // ends the loop at the first hit. With the semicolon ticked, i is 2 and the code becomes
        // 3.
        for (int i = 0; i < 5 && code == 0; ++i)
            if (Ticked(m_wndBoxes[kFirstDelimiterBox + static_cast<std::size_t>(i)]))
                code = i + 1;
        // Always ends with a code from 1 to 7, so a mask that held 0 and was shown as the slash is
        // stored with an explicit 6 after a changed apply.
        if (code == 0)
            code = Ticked(m_wndBoxes[kFirstDelimiterBox + 6]) ? 7 : 6;
        // The old code must be cleared before the new one goes in. Going from 5 to 2 without that
        // would combine 0x50000 and 0x20000 into 0x70000, which is the backslash.
        mask = (mask & ~kDelimiterMask) | (code << kDelimiterShift);
        mask &= ~kEmbeddingBits;
        // Only the first entry sets the bit. The second entry, and an empty selection as well,
        // leave all three embedding bits cleared.
        if (m_XmpEmbedding.GetCurSel() == 0)
            mask |= kXmpEmbedding;
    }
    // Both masks are written whole, whichever page changed them. The makernote list size goes
    // along with them although this page has no control for it.
    SetCfgNum("CompatibilityExportOptions", doc->m_nCompatibilityExportOptions);
    SetCfgNum("CompatibilityImportOptions", doc->m_nCompatibilityImportOptions);
    SetCfgNum("MakernoteMaxListSize", doc->m_nMakernoteMaxListSize);
    // Follows the three values, so that one save covers them all.
    g_UserCfg.Save();
    return TRUE;
}
