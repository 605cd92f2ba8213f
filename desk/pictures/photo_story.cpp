// CreatePhotoStoryProject: the pictures, numbered, and their project description packed with the cabinet
// writer. Pictures are packed straight from their files under their cabinet names, so no copy can be left
// behind; only the description is written, in a private folder removed afterwards.
#include "pictures/photo_story.h"
#include "cvmarkup/escape.h"
#include "cvmarkup/memory.h"

#include "cvcab/cab.h"
#include "cvplatform/file_replace.h"
#include "cvplatform/utf.h"
#include "cvstore/image_queries.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Escaped(std::string_view text) {
    const std::string terminated(text);
    char *escaped = nullptr;
    CvMarkup_EscapeXMLStringA(&escaped, terminated.c_str(), 0, 0, "xesc");
    std::string out = escaped ? escaped : "";
    CvMarkup_Free(reinterpret_cast<void **>(&escaped));
    return out;
}

// A private folder for the project description, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        // A temporary folder that does not exist (TMPDIR set astray) is a failure to report, not to throw.
        std::error_code ec;
        const fs::path temp = fs::temp_directory_path(ec);
        if (ec) {
            error_ = ec.value();
            return;
        }
        std::string pattern = (temp / "cvwp3XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
        else
            error_ = errno;
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const fs::path &Path() const { return path_; }
    int Error() const { return error_ != 0 ? error_ : EIO; }

private:
    fs::path path_;
    int error_ = 0;
};

// The picture's file name and the extension its cabinet name takes: the text after the last dot of the
// file name (a dot in a folder name is no extension), "xyz" for a name without one.
struct PictureName {
    std::string file;
    std::string extension;
};

PictureName NameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    PictureName name{std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)), "xyz"};
    if (const std::size_t dot = name.file.rfind('.'); dot != std::string::npos)
        name.extension = name.file.substr(dot + 1);
    return name;
}

void AppendVisualUnit(std::string &project, int index, const PictureName &name, const CV_PHOTOSTORY_T &record) {
    const std::string width = std::to_string(record.width);
    const std::string height = std::to_string(record.height);
    const std::string rect =
        "<Rect upperLeftX=\"0\" upperLeftY=\"0\" width=\"" + width + "\" height=\"" + height + "\" weight=\"100\"/>";
    project += "<VisualUnit duration=\"5\" type=\"1\">";
    project += "<Image path=\"" + std::to_string(index) + "." + Escaped(name.extension) + "\" ";
    project += "comments=\"" + Escaped(name.file) + "\" ";
    project += "lastModified=\"" + std::string(record.date_text ? record.date_text : "") + "\" width=\"" + width +
               "\" height=\"" + height + "\" ";
    project += "noNarration=\"-1\" useManualDuration=\"0\" narrationTips=\"\">";
    project += "<Motion manual=\"0\" workingImageWidth=\"" + width + "\" workingImageHeight=\"" + height + "\">";
    project += rect + rect;
    project += "</Motion>";
    project += "<Motion2 manual=\"0\">";
    for (int i = 0; i < 4; ++i)
        project += "<RelativeRect left=\"0\" top=\"0\" width=\"1\" height=\"1\"></RelativeRect>";
    project += "</Motion2>";
    project += "<Transition2 type=\"1\" useManualDuration=\"0\" duration=\"1\"></Transition2>";
    project += "</Image></VisualUnit>";
}

} // namespace

int CreatePhotoStoryProject(int count, const CV_PHOTOSTORY_T *records, LPCWSTR folder, LPCWSTR fileName) {
    if (count <= 0 || !records || !fileName || !folder || !*fileName)
        return cvcab::CabBadArgument;
    ScratchFolder scratch;
    if (scratch.Path().empty())
        return scratch.Error();
    cvcab::CabinetWriter writer;
    cvcab::CabinetParams params;
    params.folder = cvplat::Utf16ToUtf8(folder);
    params.name = cvplat::Utf16ToUtf8(fileName);
    if (const int result = writer.Create(params); result != cvcab::CabOk)
        return result;
    std::string project = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
                          "<MSPhotoStoryProject xmlns=\"MSPhotoStory\" schemaVersion=\"2.0\" "
                          "appVersion=\"3.0.1115.0\" linkOnly=\"0\" defaultImageDuration=\"5\" "
                          "visualUnitCount=\"" +
                          std::to_string(count) +
                          "\" "
                          "codecVersion=\"{50564D57-0000-0010-8000-00AA00389B71}\" sessionSeed=\"646047500\">";
    for (int i = 0; i < count; ++i) {
        const CV_PHOTOSTORY_T &record = records[i];
        if (!record.path)
            return cvcab::CabBadArgument;
        const PictureName name = NameOf(record.path);
        if (const int result = writer.AddFile(record.path, std::to_string(i) + "." + name.extension);
            result != cvcab::CabOk)
            return result;
        AppendVisualUnit(project, i, name, record);
    }
    project += "</MSPhotoStoryProject>\n";
    std::error_code ec;
    const fs::path description = scratch.Path() / "project.xml";
    if (!cvplat::ReplaceFileContents(description, project, ec))
        return ec.value() != 0 ? ec.value() : cvcab::CabWriteFailed;
    if (const int result = writer.AddFile(description, "project.xml"); result != cvcab::CabOk)
        return result;
    return writer.FlushCabinet();
}
