// A media file's metadata compartments: extraction through CvTagIo, the statistics compartment, the
// catalogue's digest of a file, and the music signature.
#include "metadata/file_compartments.h"

#include "cvbeat/cvbeat.h"
#include "cvmarkup/compartments.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/tree_ctrl.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/keyword_names.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/namespaces.h"
#include "cvstore/xml_reader.h"
#include "document/corvanedoc.h"
#include "metadata/metadata_tree_view.h"
#include "pictures/picture_view.h"
#include "shell/corvane_app.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

// Or-ed into the caller's flags by ExtractExif, so the retry keeps the other flag bits.
constexpr std::uint32_t kExifSecondAttempt = 0x10000000;

// Puts a new text in place of the entry's old one.
void Put(char **ppTexts, int code, char *text) {
    // The array owns its texts, and they are freed with CvMarkup_xml_free. Putting an entry's own
    // pointer back would leave it dangling; a null text simply clears the entry.
    if (ppTexts[code])
        CvMarkup_xml_free(ppTexts[code]);
    ppTexts[code] = text;
}

// Puts the text and notes its presence bit when there is one.
void PutFound(char **ppTexts, int code, char *text, std::uint32_t bit, std::uint32_t &present) {
    // Runs for a null text too, so a failed extraction clears the old text. The presence bit is
    // only ever added here, so a bit the caller passed in survives that failure.
    Put(ppTexts, code, text);
    if (text)
        present |= bit;
}

// The EXIF compartment, tried again with the second-attempt flag when the first gives nothing.
char *ExtractExif(CvTagIoHandle *hFile, std::uint32_t flags, const char *tag, int32_t makerNoteLimit) {
    // Only null counts as nothing; an empty text would be returned without a second attempt.
    if (char *text = CvTagIoExtractExifXml(hFile, flags, tag, makerNoteLimit))
        return text;
    return CvTagIoExtractExifXml(hFile, flags | kExifSecondAttempt, tag, makerNoteLimit);
}

bool StatFile(LPCWSTR path, struct stat &status) {
    return path && ::stat(cvplat::Utf16ToUtf8(path).c_str(), &status) == 0;
}

// Leaves each entry null, so the array can be filled or freed again.
void FreeTexts(char **ppTexts) {
    for (int code = 0; code < CV_COMPARTMENT_COUNT; ++code)
        Put(ppTexts, code, nullptr);
}

} // namespace

// True when either the application runs in script mode or the current document has the option set;
// a missing application or document counts as no.
bool RegressionMode() {
    const CCorvaneApp *app = GetCorvaneApp();
    if (app && app->m_bScriptMode)
        return true;
    const CCorvaneDoc *doc = GetCurrentDocument();
    return doc && (doc->m_nOptionWord & kOptionRegressionMode);
}

// Mode 0 reads only the embedded compartments, mode 2 builds only the statistics, and other modes
// do both. The statistics come last because they take the presence bits gathered before them; in
// mode 2 those bits come from the caller's pPresent.
void ExtractFileCompartments(CCorvaneDoc *pDoc, char **ppTexts, CvTagIoHandle *hFile, int32_t *pMp3, LPCWSTR path,
                             int32_t width, int32_t height, int mode, std::uint32_t *pPresent, int32_t makerNoteLimit) {
    std::uint32_t present = pPresent ? *pPresent : 0;
    if (RegressionMode())
        present |= kPresentRegressionMode;
    if (mode != 2) {
        FreeTexts(ppTexts);
        // With a sidecar the CVMD text is the only one read: no presence bit is added for it, and
        // *pMp3 keeps the caller's value.
        if (hFile && CvTagIoHasSidecarXml(hFile)) {
            Put(ppTexts, CV_COMPARTMENT_CVMD, CvTagIoExtractCvXml(hFile));
        } else if (hFile) {
            PutFound(ppTexts, CV_COMPARTMENT_EXIF, ExtractExif(hFile, 0, "xML5", makerNoteLimit), CVTAGIO_HAS_EXIF,
                     present);
            PutFound(ppTexts, CV_COMPARTMENT_IPTC, CvTagIoExtractIptcXml(hFile), CVTAGIO_HAS_IPTC, present);
            PutFound(ppTexts, CV_COMPARTMENT_XMP, CvTagIoExtractXmp(hFile), CVTAGIO_HAS_XMP, present);
            PutFound(ppTexts, CV_COMPARTMENT_CVMD, CvTagIoExtractCvXml(hFile), CVTAGIO_HAS_CVMD, present);
            int32_t mp3 = 0;
            PutFound(ppTexts, CV_COMPARTMENT_ID3, CvTagIoExtractId3Xml(hFile, &mp3), CVTAGIO_HAS_ID3, present);
            if (pMp3)
                *pMp3 = mp3;
            if (mp3)
                PutFound(ppTexts, CV_COMPARTMENT_MP3, CvTagIoExtractMp3Xml(hFile), CVTAGIO_HAS_ID3, present);
        }
    }
    if (mode != 0) {
        struct stat status {};
        if (StatFile(path, status)) {
            int hours = 0, minutes = 0;
            // Zone indexes count half hours with 24 as UTC, so 13 is 11 steps below, or -5:30.
            // Without a document the statistics use UTC.
            SplitTimeZoneIndex(pDoc ? pDoc->m_nLocalTimeZone.load() : 24, hours, minutes);
            const int32_t dimensions[2] = {width, height};
            // When stat fails this is skipped: the entry is then null after FreeTexts, or still
            // the caller's earlier text in mode 2.
            Put(ppTexts, CV_COMPARTMENT_STAT,
                CvTagIoStatXmlW(&status, path, dimensions, present, hours, minutes, "ps01"));
        }
    }
    if (pPresent)
        *pPresent = present;
}

// Each mask bit picks what to read, so 20 (4 + 16) reads EXIF and ID3. Entries outside the mask
// keep their texts, unlike in ExtractFileCompartments, which frees them all first. A null handle
// changes nothing.
void ExtractMetadataCompartments(int mask, char **ppTexts, std::uint32_t *pPresent, int32_t *pMp3, CvTagIoHandle *hFile,
                                 int32_t makerNoteLimit) {
    if (!hFile)
        return;
    std::uint32_t present = pPresent ? *pPresent : 0;
    if (mask & 1)
        PutFound(ppTexts, CV_COMPARTMENT_CVMD, CvTagIoExtractCvXml(hFile), CVTAGIO_HAS_CVMD, present);
    if (mask & 2)
        PutFound(ppTexts, CV_COMPARTMENT_IPTC, CvTagIoExtractIptcXml(hFile), CVTAGIO_HAS_IPTC, present);
    // The bits gathered so far go in as the extraction flags, including those just added for CVMD
    // and IPTC, so moving this step changes what ExtractExif receives.
    if (mask & 4)
        PutFound(ppTexts, CV_COMPARTMENT_EXIF, ExtractExif(hFile, present, "xML7", makerNoteLimit), CVTAGIO_HAS_EXIF,
                 present);
    if (mask & 8) {
        PutFound(ppTexts, CV_COMPARTMENT_XMP, CvTagIoExtractXmp(hFile), CVTAGIO_HAS_XMP, present);
        PutFound(ppTexts, CV_COMPARTMENT_MP3, CvTagIoExtractMp3Xml(hFile), CVTAGIO_HAS_MP3, present);
    }
    if (mask & 16) {
        int32_t mp3 = 0;
        PutFound(ppTexts, CV_COMPARTMENT_ID3, CvTagIoExtractId3Xml(hFile, &mp3), CVTAGIO_HAS_ID3, present);
        if (pMp3)
            *pMp3 = mp3;
    }
    if (pPresent)
        *pPresent = present;
}

// Needs no open handle, only the path and the presence bits from an earlier extraction. If the
// file can't be examined, the old statistics text stays.
void GetFileStatXml(char **ppTexts, std::uint32_t present, int, LPCWSTR path, int zoneHours, int zoneMinutes) {
    struct stat status {};
    if (!StatFile(path, status))
        return;
    // No picture size reaches this function, so a fixed 64 by 64 is reported.
    const int32_t dimensions[2] = {64, 64};
    Put(ppTexts, CV_COMPARTMENT_STAT,
        CvTagIoStatXmlW(&status, path, dimensions, present, zoneHours, zoneMinutes, "api2"));
}

// A file that can't be opened leaves ppTexts untouched, statistics included. The unmasked entries
// stay as the caller had them, so the array must start out null or hold owned texts.
void ReadFileMetadata(int mask, LPCWSTR path, char **ppTexts, int zoneIndex, int32_t makerNoteLimit) {
    CvTagIoHandle *hFile = path ? CvTagIoOpenByFilenameW(path, u"a", u"r", 1) : nullptr;
    if (!hFile)
        return;
    std::uint32_t present = 0;
    int32_t mp3 = 0;
    ExtractMetadataCompartments(mask, ppTexts, &present, &mp3, hFile, makerNoteLimit);
    CvTagIoClose(hFile, nullptr, 0, nullptr);
    // A zero mask extracts nothing and gets no statistics either.
    if (mask != 0) {
        int hours = 0, minutes = 0;
        SplitTimeZoneIndex(zoneIndex, hours, minutes);
        GetFileStatXml(ppTexts, present, 0, path, hours, minutes);
    }
}

// Returns -1 when the file can't be opened, otherwise 0. The parse's status and error list are
// dropped, so 0 does not tell that the parse succeeded.
int ParseFileMetadataToDb(std::uint32_t image, LPCWSTR path, intptr_t word1, intptr_t word2, intptr_t word3, intptr_t,
                          intptr_t, int zoneHours, int zoneMinutes, int32_t makerNoteLimit, intptr_t word4,
                          intptr_t word5) {
    CvTagIoHandle *hFile = path ? CvTagIoOpenByFilenameW(path, u"a", u"r", 1) : nullptr;
    if (!hFile)
        return -1;
    // Must start null, because Put frees whatever an entry already holds.
    char *texts[CV_COMPARTMENT_COUNT] = {};
    std::uint32_t present = 0;
    int32_t mp3 = 0;
    ExtractMetadataCompartments(1 | 2 | 4 | 8 | 16, texts, &present, &mp3, hFile, makerNoteLimit);
    CvTagIoClose(hFile, nullptr, 0, nullptr);
    GetFileStatXml(texts, present, 0, path, zoneHours, zoneMinutes);

    CV_KWLIST_STRUCT_T prefixes{};
    CvMarkup_ModifyKwList(&prefixes, reinterpret_cast<uintptr_t>("No Uri"), 6, CV_KW_ADD_OR_REPLACE, "nuri");
    CV_ERROR_STRUCT_T errors{};
    int32_t status = 0;
    // The image keeps its thumbstrip date: the digest of a file does not change when it was shown.
    const std::uint64_t shown = CvDbE_AccessThumbstripDate(image);
    // The 64-bit date travels as two halves, low first: 0x0000000123456789 goes in as 0x23456789
    // and 0x00000001.
    CvDbE_ParseXMLToDb(texts, 0, image, path, &errors, word1, word2, word3, &prefixes, 0, &status, word4, word5,
                       static_cast<std::uint32_t>(shown), static_cast<std::uint32_t>(shown >> 32), CV_READ_MEDIA_FILE);
    CvDbE_GetEpisodeDate(image, 0, 0, 0, 1);
    FreeTexts(texts);
    CvDbu_FreeErrorList(&errors);
    CvMarkup_FreeKwList(&prefixes);
    return 0;
}

// Writes text, which must hold 64 characters, only when it returns 0. The failures are -1 for no
// file or no MP3 text, -2 for a missing or zero duration, -3 when the decoder can't be set up and
// -4 when decoding fails.
int MakeMusicSignature(LPCWSTR path, char *text) {
    CvTagIoHandle *hFile = path ? CvTagIoOpenByFilenameW(path, u"a", u"r", 1) : nullptr;
    if (!hFile)
        return -1;
    char *mp3 = CvTagIoExtractMp3Xml(hFile);
    CvTagIoClose(hFile, nullptr, 0, nullptr);
    if (!mp3)
        return -1;
    std::uint64_t duration = 0;
    // Parsing starts right behind the tag's closing bracket, so "mp3:duration>215" gives 215.
    // Without the tag the duration stays 0 and ends in -2 below.
    if (const char *at = std::strstr(mp3, "mp3:duration>"))
        CvMarkup_ParseInteger(at + std::strlen("mp3:duration>"), &duration, 0);
    // Freed only now, since the search result above points into this text.
    CvMarkup_xml_free(mp3);
    if (duration == 0)
        return -2;
    CCvBeat beat(path, nullptr, true);
    if (beat.GetLastError() != 0)
        return -3;
    beat.SetDuration(static_cast<std::uint32_t>(duration));
    if (beat.decodeMp3() != 0)
        return -4;
    // The signature is padded to at least eight hex digits and never cut: 0x1a2b3c with a duration
    // of 215 gives "001a2b3c-215".
    std::snprintf(text, 64, "%08llx-%d", static_cast<unsigned long long>(beat.GetSignature()),
                  static_cast<int>(duration));
    return 0;
}

// Reads the duration from the metadata tree of the focused picture slot, not from the file, so it
// depends on what that tree holds. A missing view, tree or item gives 0.
int GetMetadataDuration(CCorvaneDoc *pDoc) {
    CMetadataTreeView *view = pDoc ? pDoc->m_pMetadataTreeView : nullptr;
    if (!view || !pDoc->m_pPictureView)
        return 0;
    const int tree = CMetadataTreeView::kFirstSlotTree + pDoc->m_pPictureView->m_focusSlot;
    HTREEITEM item = view->AnnotateCompartmentKeyword(5, "duration", tree);
    CMetadataTreeCtrl *ctrl = view->GetTree(tree);
    if (!item || !ctrl)
        return 0;
    std::uint64_t seconds = 0;
    CvMarkup_ParseInteger(cvplat::Utf16ToUtf8(ctrl->GetItemText(item)).c_str(), &seconds, 0);
    return static_cast<int>(seconds);
}

// Gives 0 when the history or event names are not in the catalogue, or when the image has no value
// for the history or the action.
std::uint64_t GetLastHistoryTime(std::uint32_t image) {
    const std::uint32_t mm = CvDbs_GetRoot("http://ns.adobe.com/xap/1.0/mm/");
    const std::uint32_t event = CvDbs_GetRoot("http://ns.adobe.com/xap/1.0/sType/ResourceEvent#");
    const std::uint32_t history = mm ? CvDbE_LookUpKeyword("History", mm, 0, 0, 1) : 0;
    const std::uint32_t action = event ? CvDbE_LookUpKeyword("action", event, 0, 0, 1) : 0;
    const std::uint32_t when = event ? CvDbE_LookUpKeyword("when", event, 0, 0, 1) : 0;
    if (!history || !action || !when)
        return 0;
    // Only the returned counts matter in the two checks below; the value itself is not used.
    std::uint64_t value = 0;
    // History events are the only users of the event fields, so those of the image are its history's.
    if (CvDbE_GetParamFromDatabase(history, image, nullptr, &value, 0, -1, -1) <= 0 ||
        CvDbE_GetParamFromDatabase(action, image, nullptr, &value, 0, -1, -1) <= 0)
        return 0;
    CV_KWLIST_STRUCT_TP times{};
    CvDbE_GetParamFromDatabase(when, image, &times, &value, 0, -1, -1);
    // The times are the list's keys. The last one is taken without comparing them, so the result
    // relies on the list being in rising order.
    const std::uint64_t last = times.count > 0 ? times.keys[times.count - 1] : 0;
    CvMarkup_FreeKwList(&times);
    return last;
}

// Drops the entries older than the cutoff, keeping those equal to it, then one entry for each name
// that matches a path without its first offset characters, ignoring case. With offset 9,
// "C:\Media\x.jpg" matches "x.jpg". The order of the list is not kept.
void PruneFileList(const std::vector<std::u16string> &names, CV_KWLIST_STRUCT_T *timed, int offset,
                   std::uint64_t cutoff) {
    if (!timed)
        return;
    // Frees the path, which the list owns, and moves the last entry into the gap, so any index or
    // view of entry i is stale afterwards.
    const auto remove = [timed](int i) {
        void *path = reinterpret_cast<void *>(timed->values[i]);
        CvMarkup_Free(&path);
        --timed->count;
        timed->keys[i] = timed->keys[timed->count];
        timed->values[i] = timed->values[timed->count];
    };
    // The index stays put after a removal, because the entry moved in is still unchecked. With
    // keys 5, 9, 3 and cutoff 6, removing 5 brings 3 to the front, which goes next, leaving 9.
    for (int i = 0; i < timed->count;) {
        if (timed->keys[i] < cutoff)
            remove(i);
        else
            ++i;
    }
    // The offset is clamped to the path's length, as substr throws beyond it; a negative offset
    // counts as 0 and a null path as empty.
    const auto tail = [offset](const char16_t *path) {
        std::u16string_view view(path ? path : u"");
        return view.substr(std::min<std::size_t>(view.size(), static_cast<std::size_t>(std::max(offset, 0))));
    };
    const auto same = [](std::u16string_view a, std::u16string_view b) { return cvplat::CompareTextNoCase(a, b) == 0; };
    for (const std::u16string &name : names) {
        for (int i = 0; i < timed->count; ++i) {
            if (same(tail(reinterpret_cast<const char16_t *>(timed->values[i])), name)) {
                remove(i);
                // One name removes at most one entry, so a path listed twice needs its name twice.
                break;
            }
        }
    }
}
