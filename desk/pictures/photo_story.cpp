// CreatePhotoStoryProject: the pictures and their description packed with the cabinet writer.
#include "pictures/photo_story.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"

#include "cvcab/cab.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"
#include "cvstore/image_queries.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Escaped(const char *text) {
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, text ? text : "", 0, 0, "xesc");
    std::string out = escaped ? escaped : "";
    CvMarkup_Free(reinterpret_cast<void **>(&escaped));
    return out;
}

// A private folder for the project description, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "cvwp3XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const fs::path &Path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

int CreatePhotoStoryProject(int count, const CV_PHOTOSTORY_T *records, LPCWSTR fileName, LPCWSTR folder) {
    if (count <= 0 || !records || !fileName || !folder || !*fileName)
        return cvcab::CabBadArgument;
    ScratchFolder scratch;
    if (scratch.Path().empty())
        return cvcab::CabWriteFailed;
    cvcab::CabinetWriter writer;
    cvcab::CabinetParams params;
    params.folder = cvplat::Utf16ToUtf8(folder);
    params.name = cvplat::Utf16ToUtf8(fileName);
    if (const int result = writer.Create(params); result != cvcab::CabOk)
        return result;
    std::string project = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<PhotoStoryProject>\n";
    for (int i = 0; i < count; ++i) {
        const CV_PHOTOSTORY_T &record = records[i];
        if (!record.path)
            return cvcab::CabBadArgument;
        const fs::path source(record.path);
        const std::string packed = std::to_string(i + 1) + "_" + source.filename().string();
        if (const int result = writer.AddFile(source, packed); result != cvcab::CabOk)
            return result;
        project += "  <VisualUnit><Image path=\"" + Escaped(packed.c_str()) + "\" width=\"" +
                   std::to_string(record.width) + "\" height=\"" + std::to_string(record.height) + "\" date=\"" +
                   Escaped(record.date_text) + "\"/></VisualUnit>\n";
    }
    project += "</PhotoStoryProject>\n";
    std::error_code ec;
    const fs::path description = scratch.Path() / "project.xml";
    if (!cvplat::ReplaceFileContents(description, project, ec))
        return cvcab::CabWriteFailed;
    if (const int result = writer.AddFile(description, "project.xml"); result != cvcab::CabOk)
        return result;
    return writer.FlushCabinet();
}
