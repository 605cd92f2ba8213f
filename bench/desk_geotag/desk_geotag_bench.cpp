// Geotagging from one GPX track: small dated JPEGs placed along a track of one point a minute, as the
// strip's worker does it (the track read once for all files, then each file rewritten, its times set and
// its catalogue record read again), beside one exiftool -geotag process over copies of the same files.
// Prints files per second of each. The argument is the number of files (500 by default).
#include "bench_shell.h"
#include "controls/error_list_dlg.h"
#include "cvmarkup/dates.h"
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "cvmarkup/uris.h"
#include "cvplatform/utf.h"
#include "cvstore/episodes.h"
#include "cvstore/images.h"
#include "cvstore/string_properties.h"
#include "cvstore/xml_reader.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"
#include "metadata/file_compartments.h"
#include "pictures/metadata_change.h"
#include "pictures/thumbs_list_ctrl.h"
#include "shell/corvane_app.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The GPX elements the catalogue needs to read a track.
bool LearnGpx(const fs::path &dir) {
    const std::string own = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cv_01_001.cvtv";
    const std::string ncs = std::string(CV_VOCABULARY_BASE) + "/c/v/in/cvinc/cvncs_01_001.cvtv";
    const fs::path file = dir / "gpx.cvtv";
    // The stream is a temporary that ends with this statement, so the vocabulary is flushed and
    // closed before fopen opens the same file for reading.
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml xmlns:cv='" << own << "' xmlns:cvncs='"
                        << ncs
                        << "'>\n<cv:namespace cv:prefix='gpx' cv:uri='http://www.topografix.com/GPX/1/0' "
                           "cv:compartment='cvmd'><cv:element cv:element_name='trkpt'><cv:element "
                           "cv:element_name='lat'/><cv:element cv:element_name='lon'/></cv:element><cv:element "
                           "cv:element_name='trkseg'/><cv:element cv:element_name='trk'/></cv:namespace>\n</xml>\n";
    CV_ERROR_STRUCT_T errors{};
    FILE *in = std::fopen(file.c_str(), "rb");
    if (!in)
        return false;
    const int32_t read = CvDbE_ProcessXMLFile(3, in, nullptr, nullptr, 0, 0, u"gpx.cvtv", 0, 0, &errors, nullptr, 0, 0,
                                              0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, "en", 0);
    std::fclose(in);
    CvDbu_FreeErrorList(&errors);
    // Zero counts as a failure just as a negative result does, so main stops before it makes any
    // picture.
    return read > 0;
}

} // namespace

int main(int argc, char **argv) {
    // atoi gives 0 for text that is not a number, so "abc" or "-5" runs with one file. The count
    // never falls below 1.
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const fs::path dir = deskbench::MakeSandbox("cvdesk_geotag_bench");
    if (dir.empty())
        return 1;
    // QApplication keeps referring to argc and argv for as long as it lives, so both are locals
    // declared before it. The bench's own file count is not passed on to Qt.
    int qtArgc = 1;
    char name[] = "cvdesk";
    char *qtArgv[] = {name, nullptr};
    QApplication qt(qtArgc, qtArgv);
    if (!deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    // The program as it starts, with its catalogue.
    CCorvaneApp app;
    app.SetArguments({"cvdesk"});
    // The order matters: the document is asked for only once InitInstance has succeeded, and the
    // GPX vocabulary is read last, into the catalogue of the started program.
    if (!app.InitInstance() || !GetCurrentDocument() || !LearnGpx(dir))
        return 1;
    CCorvaneDoc &doc = *GetCurrentDocument();
    doc.m_nLocalTimeZone = 24;
    CvDbu_SetGlobalTimezone(0, 0, 0, 0);

    // One file a minute from 10:00 on; a track point every minute, two minutes beyond both ends.
    const fs::path original = dir / "original.jpg";
    if (benchshell::Shell("convert -size 64x48 xc:teal '" + original.string() + "'") != 0)
        return 1;
    const fs::path ours = dir / "ours", theirs = dir / "theirs";
    fs::create_directories(ours);
    fs::create_directories(theirs);
    const std::uint64_t start = CvMarkup_ParseDate("2010-05-01T10:00:00+00:00", CV_DATE_ISO_ZONE, 0, 0);
    for (int i = 0; i < files; ++i) {
        char date[64] = {};
        // File i is dated 30 seconds past minute i, so its time falls midway between two track
        // points and never on one: file 0 at 10:00:30 lies between the points of 10:00:00 and
        // 10:01:00.
        CvMarkup_MakeDateA(start + static_cast<std::uint64_t>(i) * 60 + 30, CV_DATE_EXIF, date, sizeof date, 0, 0);
        const fs::path file = ours / ("f" + std::to_string(i) + ".jpg");
        fs::copy_file(original, file);
        if (benchshell::Shell("exiftool -q -overwrite_original '-DateTimeOriginal=" + std::string(date) + "' '" +
                              file.string() + "'") != 0)
            return 1;
        // The copy is made only after the date is written, so both sides start from identical
        // files.
        fs::copy_file(file, theirs / file.filename());
    }
    const fs::path track = dir / "track.gpx";
    {
        // The enclosing block closes this stream, so the whole track is in the file before either
        // side reads it.
        std::ofstream gpx(track);
        gpx << "<?xml version='1.0' encoding='UTF-8'?>\n<gpx version='1.0' creator='bench' "
               "xmlns='http://www.topografix.com/GPX/1/0'>\n<trk><trkseg>\n";
        for (int i = -2; i < files + 2; ++i) {
            char time[64] = {};
            // Point i lies at start + 60 * i seconds. Adding 2 before the cast keeps the unsigned
            // value from going negative, and the 120 seconds are taken off again: i = -2 gives 0 -
            // 120, which is 09:58. With 500 files the last point is i = 501, at 18:21, after the
            // last file at 18:19:30.
            CvMarkup_MakeDateA(start + static_cast<std::uint64_t>(i + 2) * 60 - 120, CV_DATE_ISO_ZONE, time,
                               sizeof time, 0, 0);
            gpx << "<trkpt lat='" << -33.5 + i * 0.0001 << "' lon='" << 151.25 + i * 0.0001 << "'><ele>" << 10 + i % 7
                << "</ele><time>" << time << "</time></trkpt>\n";
        }
        gpx << "</trkseg></trk>\n</gpx>\n";
    }

    // An error list the program would show goes to the output and closes, so that a failure does not wait.
    QTimer errors;
    // main runs no event loop of its own, so this fires only while other code processes events, as
    // a modal dialog's loop does. The cast leaves other kinds of modal window alone.
    QObject::connect(&errors, &QTimer::timeout, [] {
        if (auto *dlg = dynamic_cast<CErrorListDlg *>(CWnd::FromWidget(QApplication::activeModalWidget()))) {
            std::printf("error list: %s\n", cvplat::Utf16ToUtf8(dlg->m_strErrors).c_str());
            dlg->EndDialog(IDOK);
        }
    });
    errors.start(10);

    double oursSeconds = 0;
    int placed = 0;
    {
        auto *requests = static_cast<CV_KWLIST_STRUCT_T *>(CvMarkup_Calloc(1, sizeof(CV_KWLIST_STRUCT_T), "gpsl"));
        requests->owned = 1;
        std::vector<std::uint32_t> images;
        for (int i = 0; i < files; ++i) {
            const fs::path file = ours / ("f" + std::to_string(i) + ".jpg");
            const std::u16string path = cvplat::Utf8ToUtf16(file.string());
            const std::uint32_t image = CvDbE_SpecifyImageFilenameU(path.c_str(), u'/', 0);
            // The file's metadata has to be in the catalogue before the episode date is asked for
            // below, because the match takes its time from the image's record.
            ParseFileMetadataToDb(image, path.c_str(), 0, 0, 0, 0, 0, 0, 0, 32, 0, 0);
            images.push_back(image);
            // The match is zero-filled memory, so no constructor runs, and the list stores its
            // address as an integer under the image's number.
            auto *match = static_cast<GpsMatch *>(CvMarkup_Calloc(1, sizeof(GpsMatch), "gpsi"));
            // The index leads from a match back to its file without relying on list order: index 7
            // means f7.jpg and images[7].
            match->SetIndex(i);
            match->time = CvDbE_GetEpisodeDate(image, 0, 0, 0, 0);
            CvMarkup_ModifyKwList(requests, image, reinterpret_cast<uintptr_t>(match), CV_KW_APPEND, "gpsl");
        }
        benchshell::Profile(true);
        // Making the pictures, reading their metadata and building the requests all lie before
        // this point and are not timed.
        const auto begin = Clock::now();
        CMetadataChangeDesc job;
        job.m_doc = &doc;
        job.m_kind = CMetadataChangeDesc::kGps;
        job.m_jobTime = static_cast<std::int64_t>(CvMarkup_GetTimeString(nullptr, 0, 1, 0, 0));
        CV_GPX_INFO_STRUCT_T info{};
        // One pass over the track serves the whole request list. The loop below then asks each
        // match whether it was placed and skips those that were not.
        doc.ImportParsedParamsFile(std::fopen(track.c_str(), "rb"), requests, 0x30000000, &info, nullptr);
        for (int i = 0; i < requests->count; ++i) {
            auto *match = reinterpret_cast<GpsMatch *>(requests->values[i]);
            if (!match->Placed())
                continue;
            auto *item = new CMetadataChangeItem();
            item->m_path = cvplat::Utf8ToUtf16((ours / ("f" + std::to_string(match->Index()) + ".jpg")).string());
            item->m_imageId = static_cast<std::int32_t>(images[static_cast<std::size_t>(match->Index())]);
            item->m_gpsMatch = match;
            // The item now holds this match, so its slot is cleared. FreeGpsRequests at the end
            // then finds only the matches that were not placed.
            requests->values[i] = 0;
            job.m_items.push_back(item);
        }
        placed = static_cast<int>(job.m_items.size());
        for (CMetadataChangeItem *item : job.m_items) {
            CvDb_SetIntransit(static_cast<std::uint32_t>(item->m_imageId));
            CThumbsListCtrl::ApplyMetadataChangeItem(&job, item, TRUE);
        }
        // The figure covers the track import, the building of the items and the change applied to
        // each placed file, one after another on this thread.
        oursSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
        benchshell::Profile(false);
        CThumbsListCtrl::FreeGpsRequests(requests);
    }
    const auto begin = Clock::now();
    // EXIF dates carry no zone, so the appended +00:00 makes exiftool read them as UTC, as they
    // were made. The single quotes keep the shell from expanding ${DateTimeOriginal} itself.
    benchshell::Shell("exiftool -q -overwrite_original -geotag '" + track.string() +
                      "' '-geotime<${DateTimeOriginal}+00:00' '" + theirs.string() + "'");
    const double exiftoolSeconds = std::chrono::duration<double>(Clock::now() - begin).count();

    std::printf("files: %d, placed: %d (load average %s)\n", files, placed, benchshell::LoadAverage().c_str());
    // Both rates divide by the number of files asked for, not by the number placed, so they
    // compare like with like only when every file was placed.
    std::printf("geotag jobs: %.3f s, %.1f files/s\n", oursSeconds, files / oursSeconds);
    std::printf("exiftool -geotag (one process): %.3f s, %.1f files/s\n", exiftoolSeconds, files / exiftoolSeconds);
    app.ExitInstance();
    fs::remove_all(dir);
    // The exit status is 0 only when every file got a position, so a fast run that missed some
    // still fails.
    return placed == files ? 0 : 1;
}
