// The beat picture of a music file in a preview slot: found in the cache below the music attractor's
// folder by the file's music signature, fetched from the music service or made by the audio analyser,
// with its values kept in the cached picture's own compartment. It runs on the read-ahead thread under
// the slot's mutex, so it touches no window: the GUI thread lays the slot out when it shows it.
#include "cvbeat/cvbeat.h"
#include "cvmarkup/uris.h"
#include "cvmarkup/xmltext.h"
#include "cvplatform/utf.h"
#include "cvstore/metadata_parse.h"
#include "cvstore/system_log.h"
#include "cvstore/tree_presentation.h"
#include "cvstore/xml_reader.h"
#include "cvtagio/cvtagio.h"
#include "cvweb/cvweb.h"
#include "document/corvanedoc.h"
#include "metadata/file_compartments.h"
#include "pictures/music_picture.h"
#include "pictures/picture_view.h"
#include "shell/cv_utils.h"

#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>

MusicSignatureMaker g_musicSignatureMaker = &MakeMusicSignature;

namespace {

// The attractor whose folder holds the cache.
constexpr int kMusicAttractor = 7;
// Results of MakeMusicPicture besides the signature's and the music service's codes.
constexpr int kPathTooLong = -77, kNoCacheFolder = -12, kCannotOpenPicture = -13, kCannotInsertValues = -14;
// CvTagIo's last error for a file kind that has no place for an own compartment.
constexpr std::uint32_t kNoOwnCompartment = 33;
// The reader's kind for a metadata compartment; with code 0, the own compartment.
constexpr std::int32_t kReadOwnCompartment = 0x20;
constexpr int kPixelsPerRow = 4;
constexpr float kPlayRate = 0.97f;

// The music service's answers after which the cache or the analyser still gives a picture.
bool AcceptedServiceResult(CVWEB_ERR_T result) {
    switch (result) {
    case CVWEB_OK:
    case 0x8000012C:               // "M2G not found"
    case CVWEB_ERR_NO_USERNAME:    // 0x8000000A
    case CVWEB_ERR_NO_PASSWORD:    // 0x8000000B "A password is required"
    case 0x80000065:               // incorrect or inactive user id or password
    case CVWEB_ERR_LOGIN_REQUIRED: // 0x80000078 "Login required."
        return true;
    default:
        return false;
    }
}

// Asks the music service for the picture of the signature, written to `target`. The request goes only
// over a session the user already has: logging in is the GUI thread's business and needs the user's
// leave, so without one the answer is "Login required." and no request is made.
CVWEB_ERR_T FetchFromService(const std::string &signature, const std::u16string &target) {
    const CCvWebUser *user = CCvWebUser::GetInstance();
    if (!user || !user->GetSID())
        return CVWEB_ERR_LOGIN_REQUIRED;
    CCvWebMusic music;
    music.SetSignature(signature.c_str());
    return music.GetM2g(target);
}

void LogFolderFailure(const std::string &folder) {
    CvDbE_LogDate();
    CvDbu_AddToSystemLogFile(u'/', u"M2G tree failed to create folder %s\r\n", folder.c_str());
}

// Makes the folder unless it exists; a failure goes to the system log.
bool MakeCacheFolder(const std::string &folder) {
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
    if (!ec || ec == std::errc::file_exists)
        return true;
    LogFolderFailure(folder);
    return false;
}

// The own-compartment text of the music picture's values. The seconds go through to_chars so that the
// user's locale never puts a decimal comma into the file.
std::string OwnCompartmentText(const CPictureCtrl &slot) {
    char seconds[64] = {};
    std::to_chars(seconds, seconds + sizeof seconds - 1, slot.secondsPerRow, std::chars_format::fixed, 6);
    std::string text = "<cv:cvmd xmlns:cv='" CV_VOCABULARY_BASE "/c/v/in/cvinc/cv_01_001.cvtv'>\n<cv:m2g_tpr>";
    text.append(seconds).append("</cv:m2g_tpr><cv:m2g_ppr>").append(std::to_string(slot.pixelsPerRow));
    text.append("</cv:m2g_ppr><cv:m2g_nrows>").append(std::to_string(slot.pictureRows));
    text.append("</cv:m2g_nrows><cv:m2g_sig>").append(slot.musicSignature).append("</cv:m2g_sig>\n</cv:cvmd>\n");
    return text;
}

// The play-position calibration of a picture of `rows` rows.
void SetPlayCalibration(CPictureCtrl &slot, int rows) {
    slot.playOffset = static_cast<float>(rows) * 2.0f * 8000.0f / 192000.0f;
    slot.playRate = kPlayRate;
    slot.playCalibration = {0.0f, 0.0f};
}

// Parse errors of the cached values, released here. The read-ahead thread (flag set) may not open a
// dialog: the GUI thread shows the list when its event loop next runs, and nothing waits for it.
void ReportParseErrors(CV_ERROR_STRUCT_T &errors, CCorvaneDoc *doc, int flag) {
    if (flag != 0) {
        ShowErrorListThreaded(&errors);
        return;
    }
    if (errors.count > 0 && errors.items)
        ShowErrorList(errors.count, const_cast<const LPCWSTR *>(errors.items), doc);
    CvDbu_FreeErrorList(&errors);
}

// Reads the values from the cached picture's own compartment; false when the picture cannot be opened
// or has no own compartment.
bool ReadCachedValues(CPictureCtrl &slot, CCorvaneDoc *doc, int flag) {
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(slot.picturePath.c_str(), u"a", u"r", 1);
    if (!file)
        return false;
    char *own = CvTagIoExtractCvXml(file);
    if (!own) {
        CvTagIoClose(file, nullptr, 0, nullptr);
        return false;
    }
    CV_M2G_RECORD_T values{};
    CV_ERROR_STRUCT_T errors{};
    const std::int32_t parsed = CvDbE_ProcessXMLString(
        own, nullptr, nullptr, 0, kReadOwnCompartment, slot.picturePath.c_str(), 0, 0, 0, &errors, nullptr, 0, 0, 0, 0,
        0, u"en", "en", nullptr, 1, 0, &values, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        static_cast<std::uint32_t>(doc ? doc->m_nParseOptions : 0), 0, 0, "en", 0, nullptr, 0);
    CvMarkup_xml_free(own);
    SetPlayCalibration(slot, values.nrows);
    if (parsed >= 0) {
        slot.secondsPerRow = static_cast<float>(values.tpr);
        slot.pictureRows = values.nrows;
        slot.pixelsPerRow = values.ppr;
    }
    ReportParseErrors(errors, doc, flag);
    CvTagIoClose(file, nullptr, 1, nullptr);
    return true;
}

// Analyses the music into the cache picture and stores the values in its own compartment: 0, or -13
// when there is no picture to store them in, -14 when they cannot be inserted.
int AnalyseMusic(CPictureCtrl &slot) {
    {
        // The analyser puts the picture in place when it goes.
        CCvBeat beat(slot.path.c_str(), slot.picturePath.c_str(), false);
        if (beat.GetLastError() == CVBEAT_ERR_NONE && beat.decodeMp3() == CVBEAT_ERR_NONE) {
            slot.pictureRows = beat.GetRowCount();
            slot.secondsPerRow = beat.GetTimePerRow();
            slot.beatsPerMinute = beat.GetBpm();
        }
    }
    slot.pixelsPerRow = kPixelsPerRow;
    // The values just made play as they will when read back from the cache.
    SetPlayCalibration(slot, slot.pictureRows);
    const std::string text = OwnCompartmentText(slot);
    CvTagIoHandle *file = CvTagIoOpenByFilenameW(slot.picturePath.c_str(), u"a", u"r", 1);
    if (!file)
        return kCannotOpenPicture;
    if (!CvTagIoInsertCvXml(file, text.c_str()) && CvTagIoGetLastError(file) != kNoOwnCompartment) {
        CvTagIoClose(file, nullptr, 0, nullptr);
        return kCannotInsertValues;
    }
    CvTagIoClose(file, nullptr, 1, nullptr);
    return 0;
}

} // namespace

int CPictureView::MakeMusicPicture(int slot, CCorvaneDoc *doc, int flag) {
    CPictureCtrl &ctrl = m_slots[static_cast<std::size_t>(slot)];
    ctrl.musicPictureShown = 0;

    char signature[64] = {};
    if (const int code = g_musicSignatureMaker(ctrl.path.c_str(), signature))
        return code;
    ctrl.musicSignature = signature;

    // <attractor 7>/m2g/ab/cd/ef/<signature>.m2g: three levels of signature pairs spread the files.
    const CV_ATTRACTOR_T *attractor = CvDbE_GetAttractorList(kMusicAttractor);
    const std::string base = attractor && attractor->folder_path ? cvplat::Utf16ToUtf8(attractor->folder_path) : "";
    const std::string &s = ctrl.musicSignature;
    const std::string folders[] = {base + "/m2g", base + "/m2g/" + s.substr(0, 2),
                                   base + "/m2g/" + s.substr(0, 2) + "/" + s.substr(2, 2),
                                   base + "/m2g/" + s.substr(0, 2) + "/" + s.substr(2, 2) + "/" + s.substr(4, 2)};
    const std::string cachePath = folders[3] + "/" + s + ".m2g";
    if (cachePath.size() >= MAX_PATH)
        return kPathTooLong;
    ctrl.picturePath = cvplat::Utf8ToUtf16(cachePath);

    // Without the attractor's folder the cache would land at the root of the file system.
    if (base.empty()) {
        LogFolderFailure(folders[0]);
        return kNoCacheFolder;
    }
    for (const std::string &folder : folders)
        if (!MakeCacheFolder(folder))
            return kNoCacheFolder;

    // The service's file lies beside the cache picture: the cache path with "md" for its last character.
    const std::u16string servicePath = ctrl.picturePath.substr(0, ctrl.picturePath.size() - 1) + u"md";
    const CVWEB_ERR_T served = FetchFromService(ctrl.musicSignature, servicePath);
    if (!AcceptedServiceResult(served))
        return static_cast<int>(served);

    std::error_code ec;
    const bool cached = std::filesystem::exists(cachePath, ec) || served == CVWEB_OK || served == CVWEB_ERR_NO_PASSWORD;
    if (!cached || !ReadCachedValues(ctrl, doc, flag)) {
        if (const int code = AnalyseMusic(ctrl))
            return code;
    }

    // The picture's pixels stay sharp however far it is enlarged.
    ctrl.picture.m_nearestNeighbour = 1;
    ctrl.eraseAll = 1;
    ctrl.fitToWindow = 1;
    ctrl.picture.LoadPicture(ctrl.picturePath, FALSE);
    ctrl.musicPictureShown = 1;
    return 0;
}
