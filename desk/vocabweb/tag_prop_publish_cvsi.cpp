// CTagPropPublish: the search-info picture. A copy of the install folder's small JPEG whose own compartment
// carries the signed description of the vocabulary (or of a language pack), which other users search.
#include "vocabweb/tag_prop_publish.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/namespace_description.h"
#include "cvtagio/cvtagio.h"
#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "shell/corvane_app.h"

#include <cstdio>
#include <filesystem>

#define PUBLISH_KEY "Messages/Panes/Tag Properties/Publish/"

namespace {

namespace fs = std::filesystem;

constexpr char kErrorTitle[] = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane Pixtrade: Error";
constexpr char kProcessingTitle[] =
    "Messages/Panes/All/Popups/Titles/Application Name Error in Processing/Corvane Pixtrade: Processing Error";
// The handle's error when the picture already carried nothing to replace.
constexpr std::uint32_t kNothingToInsert = 33;

} // namespace

int CTagPropPublish::MakeSearchInfoPicture(CV_CVNS_DOCO_STRUCT_T *pDoco, int, const std::u16string &path,
                                           CV_XML_STRUCT_T *pWork, CV_XML_STRUCT_T *pLangDoc, int bLocal,
                                           const std::string &publisher, int bLangPacksOnly, const char *language) {
    if (!pDoco || !pWork || !m_pDoc || !m_pRoot)
        return 0;
    // The description writers put copies of the URI and the prefix into the record, in place of the pass's
    // own texts: the copies are freed and the pass's texts put back when the picture is done.
    struct KeptTexts {
        CV_CVNS_DOCO_STRUCT_T *doco;
        char *uri, *prefix;
        ~KeptTexts() {
            for (auto [field, kept] :
                 {std::pair{&doco->namespace_uri, uri}, std::pair{&doco->preferred_prefix, prefix}})
                if (*field != kept) {
                    void *copy = *field;
                    CvMarkup_Free(&copy);
                    *field = kept;
                }
        }
    } kept{pDoco, pDoco->namespace_uri, pDoco->preferred_prefix};
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(m_pDoc->m_nLocalTimeZone.load(), hours, minutes);
    const std::uint64_t now = CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
    if (const auto *record = static_cast<const CV_NAMESPACE_RECORD *>(m_pRoot->namespace_record))
        pDoco->publish_date = LangPackTime(*record);

    if (bLangPacksOnly)
        CvDbE_MakeLangDocumentation(m_pRoot->keyword, pDoco, pWork, pLangDoc, 0);
    else
        CvDbE_CreateNamespaceMetadata(m_pRoot, m_pRoot->keyword, pWork, static_cast<std::int32_t>(now),
                                      static_cast<std::int32_t>(now >> 32), nullptr, nullptr, pDoco, language);
    const auto failed = [this] {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help(PUBLISH_KEY "Errors/Cvsi Failure/Text as Help/Failed to create cvsi file").c_str(),
                    cvtext::Label(kErrorTitle).c_str(), MB_OK | MB_ICONERROR);
        return 0;
    };
    // A picture whose description is not signed would be refused by every reader: none is made.
    if (!pWork->text || pWork->used == 0)
        return failed();
    char checksum[42] = {};
    if (m_pDoc->SignFile(pWork, checksum, sizeof checksum, 0, nullptr, 0, bLocal, 1, publisher.c_str(), nullptr) != 0)
        return failed();

    const fs::path folder(cvplat::Utf16ToUtf8(m_pDoc->m_strInstallFolder));
    const fs::path target(cvplat::Utf16ToUtf8(path));
    std::error_code ec;
    if (!fs::copy_file(folder / kSearchInfoTemplate, target, fs::copy_options::overwrite_existing, ec))
        return failed();

    CvTagIoHandle *handle = CvTagIoOpenByFilenameW(path.c_str(), u"a", u"rb+", 1);
    if (!handle)
        return failed();
    bool ok = true;
    if (CvTagIoInsertCvXml(handle, pWork->text) == 0 && CvTagIoGetLastError(handle) != kNothingToInsert) {
        failed();
        ok = false;
    }
    const std::uint32_t closed = CvTagIoClose(handle, nullptr, 1, nullptr);
    if (closed == 0)
        return ok ? 1 : 0;
    char number[16] = {};
    std::snprintf(number, sizeof number, "%u", closed & 0x0FFFFFFFu);
    const char *text = nullptr;
    const char *title = kProcessingTitle;
    std::u16string more;
    if ((closed >> 28) == 0xC) {
        text = PUBLISH_KEY "Errors/Problems Generating XML/Text as Help/Exception encountered while embedding metadata";
        title = "Messages/Panes/All/Popups/Titles/Application Name System Error/Corvane Pixtrade: System Error";
        more = cvplat::Utf8ToUtf16(number);
    } else if (closed == 4) {
        text = PUBLISH_KEY "Errors/File Access Error/Text as Help/Could not rename temp file to final name";
    } else {
        text = PUBLISH_KEY "Errors/Embed Failed/Text as Help/Image Metadata Close Failed";
        more = cvplat::Utf8ToUtf16(number);
    }
    std::u16string message = cvtext::Help(text);
    if (!more.empty())
        message += u" " + more;
    MessageBoxW(GetSafeHwnd(), message.c_str(), cvtext::Label(title).c_str(), MB_OK | MB_ICONERROR);
    return 0;
}
