// Metadata change jobs of the strip: the date adjustment of the selected files and the geotagging from a
// GPX track are built here on the GUI thread and run on a plain worker thread that owns the job; the apply
// step rewrites one file, its times and its catalogue record on whichever thread calls it. Each file is in
// transit in the catalogue from the moment its item is built until its apply step ends.
#include "pictures/thumbs_list_ctrl.h"

#include "document/catalogue_text.h"
#include "document/corvanedoc.h"
#include "document/work_modes.h"
#include "metadata/date_dialogs.h"
#include "metadata/file_compartments.h"
#include "pictures/metadata_change.h"
#include "pictures/picture_ctrl.h"
#include "pictures/picture_view.h"
#include "shell/corvane_app.h"
#include "shell/cv_utils.h"
#include "shell/main_frame.h"

#include "cvmarkup/dates.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/file_times.h"
#include "cvplatform/files.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/dialogs.h"
#include "cvplatformgui/wait_cursor.h"
#include "cvstore/episodes.h"
#include "cvstore/image_queries.h"
#include "cvstore/keyword_names.h"
#include "cvstore/namespaces.h"
#include "cvstore/parameter_keywords.h"
#include "cvstore/store_lock.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"
#include "cvtagio/cvtagio.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <thread>

namespace {

constexpr const char *kErrorTitleKey = "Messages/Panes/All/Popups/Titles/Application Name Error Notice/Corvane "
                                       "Pixtrade: Error";

// Without a document the zone index falls back to 24, the same fallback ApplyMetadataChangeItem
// uses, so both work out their times in the same zone.
std::uint64_t NowValue(const CCorvaneDoc *doc) {
    int hours = 0, minutes = 0;
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, hours, minutes);
    return CvMarkup_GetTimeString(nullptr, 0, 1, hours, minutes);
}

// The read-ahead queue or the preview slot that holds the strip index lets go of its file.
void ReleaseFromPreview(CCorvaneDoc *doc, int index) {
    if (!doc)
        return;
    // The read-ahead queue is asked first, and the preview view is consulted when no queued job
    // holds the index. The index is the item's place in the strip, not its catalogue id.
    if (CPictureCtrl *queued = doc->FindPreloadJob(index))
        queued->ClearAndHide();
    else if (doc->m_pPictureView)
        if (CPictureCtrl *held = doc->m_pPictureView->WaitForSlot(index))
            held->ClearAndHide();
}

// Ownership leaves the unique_ptr here and is taken up again at the top of MetadataChangeThread.
// The thread is detached, so nothing joins it; the strip learns of progress and completion through
// the messages the worker posts.
void StartWorker(std::unique_ptr<CMetadataChangeDesc> job) {
    std::thread([job = job.release()] { CThumbsListCtrl::MetadataChangeThread(job); }).detach();
}

// The text is put on the heap and handed over with the message, because the receiver reads it
// after this function has returned. With progress turned off or no status window, nothing is
// posted.
void PostProgress(const CMetadataChangeDesc &job, const std::u16string &text) {
    if (job.m_showProgress && job.m_statusWnd)
        cvplat::PostPayload(job.m_statusWnd, WM_STATUS_TEXT, std::make_unique<std::u16string>(text));
}

// The job's windows, taken on the GUI thread.
void TakeWindows(CMetadataChangeDesc &job, const CThumbsListCtrl &list, const CCorvaneDoc &doc) {
    // The worker posts to these stored handles, so it needs no access to the list object while it
    // runs.
    job.m_listWnd = list.GetSafeHwnd();
    job.m_statusWnd = doc.m_hMainFrameWindow.load();
    job.m_showProgress = doc.m_nWorkMode != kModeKardle;
}

// Gives 0 when the namespace has no root, which callers must treat as "no such keyword" and skip.
std::uint32_t DateKeyword(const char *uri, const char *name) {
    const std::uint32_t root = CvDbs_GetRoot(uri);
    return root ? CvDbE_LookUpKeyword(name, root, CV_LOOKUP_UNDER, 3, 1) : 0;
}

// The file's access and modification time become the date; its fields are read in UTC, as the time value
// is a UTC moment.
void SetDateAsFileTime(const std::u16string &path, std::uint64_t date) {
    // The date goes through its ISO text form, written with a zero zone offset. The buffer starts
    // zeroed, so if no text is produced the scan finds fewer than six fields and the file times
    // stay as they are.
    char text[64] = {};
    CvMarkup_MakeDateA(date, CV_DATE_ISO_ZONE, text, sizeof text, 0, 0);
    std::tm when{};
    if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d", &when.tm_year, &when.tm_mon, &when.tm_mday, &when.tm_hour,
                    &when.tm_min, &when.tm_sec) != 6)
        return;
    // A tm counts years from 1900 and months from 0, so "2021-03-05" becomes 121 and 2. timegm
    // then reads the fields as UTC, where mktime would shift them by the machine's own zone.
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    cvplat::SetFileTimes(cvplat::Utf16ToUtf8(path), timegm(&when));
}

// Whether the file carries a capture date of its own: an item without one shows its file's creation time.
bool HasEmbeddedDate(const CThumbItemData &item) {
    // An item without a catalogue record counts as undated.
    if (item.m_imageId <= 0)
        return false;
    // The dates are looked up in the catalogue under two sets of namespaces, not read from the
    // file. One hit under either set is enough.
    static constexpr std::pair<const char *, const char *> kDates[] = {
        {"http://ns.adobe.com/exif/1.0/", "DateTimeOriginal"},
        {"http://ns.adobe.com/exif/1.0/", "DateTimeDigitized"},
        {CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv", "DateTimeOriginal"},
        {CV_VOCABULARY_BASE "/c/v/in/cvinc/exif_01_001.cvtv", "DateTimeDigitized"},
        {CV_VOCABULARY_BASE "/c/v/in/cvinc/tiff_01_001.cvtv", "DateTime"}};
    for (const auto &[uri, name] : kDates) {
        char16_t text[128] = {};
        if (CvDb_GetImageParamValueU(static_cast<std::uint32_t>(item.m_imageId), uri, name, text, 128) != 0)
            return true;
    }
    return false;
}

void ReportFailedWrite(CCorvaneDoc *doc, const std::u16string &path, std::uint32_t code) {
    std::u16string text =
        cvtext::Help("Messages/Errors/Generic/Metadata Change Failed/Text as Help/Could not write the new metadata "
                     "into the file") +
        u" " + path;
    // A code of 0 means the file could not be reopened for the save, so there is no library error
    // text to append.
    if (code)
        text += std::u16string(u": ") + CvTagIoErrStr(code);
    if (doc)
        doc->PostStatusText(text.c_str());
    CV_ERROR_STRUCT_T errors{};
    CvDbu_AddSingleErrorA(cvplat::Utf16ToUtf8(text).c_str(), &errors, "mcer");
    ShowErrorListThreaded(&errors);
}

} // namespace

// Checks the selection, asks for the adjustment, then builds one change item per catalogued file
// and hands the job to a worker. Until the dialog is confirmed nothing has been marked or
// released, so each early return leaves the strip and catalogue as they were.
void CThumbsListCtrl::OnAdjustDateTime() {
    CCorvaneDoc *doc = Doc();
    if (!doc)
        return;
    std::vector<CThumbItemData *> items;
    CollectItems(items, 0);
    const std::u16string title = cvtext::Label(kErrorTitleKey);
    int dated = 0, undated = 0;
    for (const CThumbItemData *item : items)
        ++(HasEmbeddedDate(*item) ? dated : undated);
    // The selection must be all dated or all undated: three dated files and one undated file are
    // refused. An empty selection gives 0 and 0, passes this test and is caught by the next one.
    if (dated && undated) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/Generic/Cannot Adjust Dates/Text as Help/The selected files cannot "
                                 "be adjusted. Some have dates embedded and some do not.")
                        .c_str(),
                    title.c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    const CThumbItemData *focus = GetThumbItem(m_focusIndex.load());
    if (!focus || items.empty()) {
        MessageBoxW(GetSafeHwnd(),
                    cvtext::Help("Messages/Errors/Generic/No Item Selected/Text as Help/Please select an item in the "
                                 "thumbstrip")
                        .c_str(),
                    title.c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    CAdjustDateTime dlg(this);
    dlg.m_pDoc = doc;
    dlg.m_nSelectedCount = static_cast<std::int32_t>(items.size());
    dlg.m_nFocusedDate = focus->m_dateTaken;
    if (dlg.DoModal() != IDOK)
        return;
    // The dialog's event loop may have changed the strip: the job takes the selection as it is now.
    CollectItems(items, 0);
    // With kSet the result value is the new date itself; otherwise it is a distance whose sign
    // comes from kIncrease. For an old date of 10000 and a value of 3600, kSet gives 3600,
    // kIncrease gives 13600 and neither gives 6400.
    const bool absolute = dlg.m_nResultMode & CAdjustDateTime::kSet;
    const std::int64_t delta =
        (dlg.m_nResultMode & CAdjustDateTime::kIncrease) ? dlg.m_nResultValue : -dlg.m_nResultValue;

    if (doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(TRUE);
    CWaitCursor wait;
    auto job = std::make_unique<CMetadataChangeDesc>();
    job->m_kind = CMetadataChangeDesc::kDates;
    job->m_doc = doc;
    job->m_jobTime = static_cast<std::int64_t>(NowValue(doc));
    TakeWindows(*job, *this, *doc);
    // The selection is walked from its end, and the worker keeps the order of the job's list, so
    // the last selected file is written first.
    for (auto at = items.rbegin(); at != items.rend(); ++at) {
        const CThumbItemData *item = *at;
        if (item->m_imageId <= 0)
            continue;
        // The preview must let go before the worker starts, because the apply step opens the same
        // file to rewrite it.
        ReleaseFromPreview(doc, item->m_index);
        CvDb_SetIntransit(static_cast<std::uint32_t>(item->m_imageId));
        auto change = std::make_unique<CMetadataChangeItem>();
        change->m_path = item->m_path;
        change->m_imageId = item->m_imageId;
        change->m_oldDate = static_cast<std::int64_t>(item->m_dateTaken);
        change->m_inputZone = doc->m_nDefaultInputTimezone;
        change->m_newDate = absolute ? dlg.m_nResultValue : change->m_oldDate + delta;
        change->m_jobTime = job->m_jobTime;
        job->m_items.push_back(change.release());
    }
    // The selection can be dropped now, since each change item carries its own copy of the path,
    // id and dates and the worker does not go back to the strip's items.
    ClearSelection();
    m_forceRender = 1;
    Invalidate();
    UpdateWindow();
    // Set before the worker starts, so this opening text cannot replace a progress text the worker
    // has already posted.
    doc->SetStatusText(
        cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Date and Time/Fixing date and time...").c_str());
    StartWorker(std::move(job));
}

// Takes over the requests list and frees it on both ways out. The values in the list are pointers
// to GpsMatch records stored as integers, and each record names its picture by position in the
// items vector.
void CThumbsListCtrl::StartMetadataChange(std::FILE *track, CV_KWLIST_STRUCT_T *requests,
                                          const std::vector<CThumbItemData *> &items) {
    CCorvaneDoc *doc = Doc();
    if (!doc || !requests) {
        if (track)
            std::fclose(track);
        FreeGpsRequests(requests);
        return;
    }
    if (doc->m_pPictureView)
        doc->m_pPictureView->ResetSlots(FALSE);
    auto job = std::make_unique<CMetadataChangeDesc>();
    job->m_kind = CMetadataChangeDesc::kGps;
    job->m_doc = doc;
    job->m_jobTime = static_cast<std::int64_t>(NowValue(doc));
    TakeWindows(*job, *this, *doc);
    CV_GPX_INFO_STRUCT_T info{};
    // The import has to come before the loop below, which goes by the state of the records in the
    // requests list passed here.
    doc->ImportParsedParamsFile(track, requests, 0x30000000, &info, nullptr);
    doc->SetStatusText(
        cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/GPX Files/Updating GPS locations...").c_str());
    for (int i = 0; i < requests->count; ++i) {
        auto *match = reinterpret_cast<GpsMatch *>(requests->values[i]);
        // Index() counts within items, so with three items 0 to 2 are accepted. It is a different
        // number from m_index, the strip position used to release the preview.
        if (!match || !match->Placed() || match->Index() < 0 || match->Index() >= static_cast<int>(items.size()))
            continue;
        const CThumbItemData *item = items[static_cast<std::size_t>(match->Index())];
        if (!item || item->m_imageId <= 0)
            continue;
        ReleaseFromPreview(doc, item->m_index);
        CvDb_SetIntransit(static_cast<std::uint32_t>(item->m_imageId));
        auto change = std::make_unique<CMetadataChangeItem>();
        change->m_path = item->m_path;
        change->m_imageId = item->m_imageId;
        // Geotagging leaves the date alone, so old and new are equal. The new date must still be
        // filled in, because the apply step sets the file times from it after the save.
        change->m_newDate = change->m_oldDate = static_cast<std::int64_t>(item->m_dateTaken);
        change->m_jobTime = job->m_jobTime;
        change->m_inputZone = doc->m_nDefaultInputTimezone;
        // The item owns the record from here on.
        change->m_gpsMatch = match;
        // The slot is emptied so that FreeGpsRequests below does not free a record the change item
        // now owns. Records that were not taken over stay in the list and are freed there.
        requests->values[i] = 0;
        job->m_items.push_back(change.release());
    }
    FreeGpsRequests(requests);
    Invalidate();
    UpdateWindow();
    StartWorker(std::move(job));
}

int CThumbsListCtrl::MetadataChangeThread(CMetadataChangeDesc *job) {
    // Takes the job back into a unique_ptr, so it is freed on return; the raw pointer stays usable
    // until then.
    const std::unique_ptr<CMetadataChangeDesc> owned(job);
    const BOOL gps = job->IsGps();
    const int n = static_cast<int>(job->m_items.size());
    const std::u16string updating =
        cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Updating files/Updating files");
    for (int i = 0; i < n; ++i) {
        CMetadataChangeItem *item = job->m_items[static_cast<std::size_t>(i)];
        ApplyMetadataChangeItem(job, item, gps);
        // Posted for each item whatever the outcome, including files that were skipped or could
        // not be written.
        PostMessageW(job->m_listWnd, WM_THUMB_METADATA_WRITTEN, static_cast<WPARAM>(item->m_imageId), 1);
        // Every tenth file is reported, starting with the first: 25 files give "1 of 25", "11 of
        // 25" and "21 of 25".
        if (i % 10 == 0) {
            char count[64];
            std::snprintf(count, sizeof count, " %d of %d", i + 1, n);
            PostProgress(*job, updating + cvplat::Utf8ToUtf16(count));
        }
    }
    PostProgress(
        *job,
        cvtext::Help("Messages/Panes/Statusbar/Strings/Progress/Finished updating files/Finished updating files"));
    // Posted after the messages for all items, and also when the job turned out to have no items.
    PostMessageW(job->m_listWnd, WM_THUMB_JOB_FINISHED, 0, 0);
    return 0;
}

// A direct call goes through the same step as the worker's loop, so both treat a file alike.
void CThumbsListCtrl::ApplyMetadataChange(CMetadataChangeDesc *job, CMetadataChangeItem *item, BOOL gps) {
    ApplyMetadataChangeItem(job, item, gps);
}

// Reads the metadata texts and closes the file, edits the texts in memory, then reopens the file
// to insert and save them. The file times and the catalogue follow only after a successful save,
// so a failed one leaves the catalogue's dates untouched. The document may be null, in which case
// fallback settings are used.
void CThumbsListCtrl::ApplyMetadataChangeItem(CMetadataChangeDesc *job, CMetadataChangeItem *item, BOOL gps) {
    if (!job || !item || item->m_imageId <= 0)
        return;
    CCorvaneDoc *doc = job->m_doc;
    const auto image = static_cast<std::uint32_t>(item->m_imageId);
    const std::uint32_t keywords[] = {DateKeyword("http://ns.adobe.com/exif/1.0/", "DateTimeOriginal"),
                                      DateKeyword("http://ns.adobe.com/exif/1.0/", "DateTimeDigitized"),
                                      DateKeyword("http://ns.adobe.com/tiff/1.0/", "DateTime")};
    // A file that another program of ours holds open is skipped, as an open without sharing would fail:
    // it can be selected and changed again later.
    if (!cvplat::FileGateIsFree(cvplat::Utf16ToUtf8(item->m_path), O_RDONLY)) {
        // This exit and the next one skip the file without calling ReportFailedWrite, but they
        // must still clear the transit mark set when the item was built.
        CvDb_ClearIntransit(image);
        return;
    }
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(item->m_path.c_str(), u"a", u"r", 0);
    if (!file) {
        CvDb_ClearIntransit(image);
        return;
    }
    MetadataChangeTexts texts;
    texts.exif = CvTagIoExtractExifXml(file, 0, "xML8", 32);
    char *iptc = CvTagIoExtractIptcXml(file);
    texts.xmp = CvTagIoExtractXmp(file);
    char *own = CvTagIoExtractCvXml(file);
    int32_t mp3 = 0;
    char *id3 = CvTagIoExtractId3Xml(file, &mp3);
    char *mp3Xml = CvTagIoExtractMp3Xml(file);
    // The extracted texts are used after this close and belong to this function until the freeing
    // loop near the end.
    CvTagIoClose(file, nullptr, 0, nullptr);

    int outputHours = 0, outputMinutes = 0;
    SplitTimeZoneIndex(doc ? doc->m_nLocalTimeZone.load() : 24, outputHours, outputMinutes);
    MetadataChangeContext context;
    context.jobTime = job->m_jobTime;
    context.gps = gps != FALSE;
    // Taken afresh for each file, while jobTime is the same for all files of the job.
    context.now = CvMarkup_GetTimeString(nullptr, 0, 1, outputHours, outputMinutes);
    context.outputHours = outputHours;
    context.outputMinutes = outputMinutes;
    // gmtime_r fills a local tm; gmtime would share one static buffer between threads, and this
    // step may run on a worker. A tm_year of 124 gives 2024.
    const std::time_t seconds = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    context.year = utc.tm_year + 1900;
    context.regression = RegressionMode();
    EditMetadataChangeTexts(*item, context, texts);

    // The save's error code; stays 0 with the file not reopened.
    std::uint32_t code = 0;
    bool written = false;
    if (CvTagIoHandle *target = CvTagIoOpenByFilenameW(item->m_path.c_str(), u"a", u"r", 0)) {
        // The EXIF and XMP texts go in as edited, while the IPTC text goes back just as it was
        // read.
        CvTagIoInsertExifXml(target, texts.exif);
        if (iptc)
            CvTagIoInsertIptcXml(target, iptc);
        CvTagIoInsertXmp(target, texts.xmp);
        // The file's own text takes precedence; the one held by the item is used when the file had
        // none.
        if (own)
            CvTagIoInsertCvXml(target, own);
        else if (!item->m_cvXml.empty())
            CvTagIoInsertCvXml(target, item->m_cvXml.c_str());
        std::uint32_t present = 0;
        // The save happens in this close, so its result decides everything that follows.
        code = CvTagIoClose(target, nullptr, 1, &present);
        written = code == 0;
    }

    // Must come after the close, because writing the file moves its modification time to the
    // present.
    if (written)
        SetDateAsFileTime(item->m_path, static_cast<std::uint64_t>(item->m_newDate));
    item->m_xmpPacket.clear();
    item->m_cvXml.clear();
    if (written && !gps) {
        const auto date = static_cast<std::uint64_t>(item->m_newDate);
        // The lock is held for this block alone and is released before the file is parsed again.
        // The 64-bit date is passed as two halves, low first: 0x0000000500000007 goes in as 7 and
        // 5. A geotagging job skips this, as its date has not changed.
        CvStoreLockHold hold;
        for (const std::uint32_t keyword : keywords)
            if (keyword)
                CvDbE_UpdateStoredMetadataDatabase(image, keyword, static_cast<std::uint32_t>(date),
                                                   static_cast<std::uint32_t>(date >> 32));
    }
    // texts.exif and texts.xmp are freed as the edit left them, so whatever the edit puts there
    // must suit CvMarkup_xml_free.
    for (char *text : {texts.exif, iptc, texts.xmp, own, id3, mp3Xml})
        if (text)
            CvMarkup_xml_free(text);

    // The catalogue record is refreshed from the file as saved, with the same zone offsets the
    // edit used. Without a document the options fall back to 0 and the list size to 32.
    if (written) {
        const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(13);
        ParseFileMetadataToDb(image, item->m_path.c_str(), attractor ? static_cast<intptr_t>(attractor->keyword) : 0,
                              doc ? doc->m_nCompatibilityImportOptions : 0,
                              doc ? doc->m_nCompatibilityExportOptions : 0, 0, 0, outputHours, outputMinutes,
                              doc ? doc->m_nMakernoteMaxListSize : 32, doc ? doc->m_nParseOptions : 0, 0);
    } else {
        // The catalogue keeps the dates the file still has.
        ReportFailedWrite(doc, item->m_path, code);
    }
    // Cleared last, so the mark also covers the catalogue update and the parse above.
    CvDb_ClearIntransit(image);
}
