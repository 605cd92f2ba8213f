// The outside picture tools of the per-file operation: jpegtran for lossless JPEG turns and crops, tiffcrop
// for TIFF, ImageMagick's convert for everything else. Each runs by absolute path with an argument list
// (never a shell), a time limit, and file names that are absolute, so that no name reads as an option;
// convert also gets its formats named and a policy that allows only the picture coders we hand it.
#include "metadata/perform_file_operation.h"
#include "metadata/perform_file_operation_internal.h"

#include "cvplatform/folders.h"
#include "cvplatform/utf.h"
#include "cvplatformgui/wnd.h"
#include "library/file_operations.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int kToolTimeoutMs = 120000;
constexpr const char *kDefaultToolFolder = "/usr/bin";

// The converter may read and write only the picture formats we name; no delegate programs, no "@file"
// indirection.
constexpr const char *kConvertPolicy = R"(<policymap>
  <policy domain="delegate" rights="none" pattern="*"/>
  <policy domain="path" rights="none" pattern="@*"/>
  <policy domain="coder" rights="none" pattern="*"/>
  <policy domain="coder" rights="read|write" pattern="{JPEG,JPG,TIFF,TIF,PNG,GIF,BMP}"/>
</policymap>
)";

std::mutex g_toolLock;
std::string g_toolFolder = kDefaultToolFolder;
std::function<void(const std::string &, const std::vector<std::string> &)> g_toolObserver;

std::string ToolPath(const char *name) {
    std::lock_guard hold(g_toolLock);
    return (fs::path(g_toolFolder) / name).string();
}

// The converter's policy folder in the user data folder, written when its policy is missing or differs.
// Empty when it cannot be made: the converter is then not run.
std::string ConvertPolicyFolder() {
    const fs::path folder = cvplat::UserDataFolder() / "ImageMagick";
    const fs::path file = folder / "policy.xml";
    std::lock_guard hold(g_toolLock);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream held;
    held << in.rdbuf();
    if (held.str() == kConvertPolicy)
        return folder.string();
    std::error_code ec;
    if (!cvplat::EnsureFolder(folder))
        return {};
    fs::permissions(folder, fs::perms::owner_all, ec);
    const fs::path temporary = folder / "policy.xml.new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kConvertPolicy;
        if (!out.flush())
            return {};
    }
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ec);
    fs::rename(temporary, file, ec);
    return ec ? std::string() : folder.string();
}

bool Run(const char *name, const std::vector<std::string> &args, const fs::path &target, const fs::path &output,
         const ToolRunOptions &options = {}) {
    const std::string program = ToolPath(name);
    std::function<void(const std::string &, const std::vector<std::string> &)> observer;
    {
        std::lock_guard hold(g_toolLock);
        observer = g_toolObserver;
    }
    if (observer)
        observer(program, args);
    ToolRunOptions run = options;
    run.timeoutMs = kToolTimeoutMs;
    return RunToolAndReplaceFile(nullptr, cvplat::Utf8ToUtf16(program), args, cvplat::Utf8ToUtf16(target.string()),
                                 cvplat::Utf8ToUtf16(output.string()), TRUE, run) == 1;
}

// The converter's name for the picture's format, which it is told rather than left to guess.
const char *FormatPrefix(fileop::PictureType type) {
    switch (type) {
    case fileop::PictureType::kJpeg:
        return "jpg:";
    case fileop::PictureType::kTiff:
        return "tiff:";
    case fileop::PictureType::kPng:
        return "png:";
    case fileop::PictureType::kGif:
        return "gif:";
    case fileop::PictureType::kBmp:
        return "bmp:";
    case fileop::PictureType::kOther:
        break;
    }
    return nullptr;
}

// convert IN <operation...> OUT, both in the working copy's format; false for a format it may not take.
bool Convert(const fs::path &in, const std::vector<std::string> &operation, const fs::path &out,
             const fs::path &target) {
    const char *prefix = FormatPrefix(fileop::ReadPictureType(in));
    const std::string policy = prefix ? ConvertPolicyFolder() : std::string();
    if (policy.empty())
        return false;
    std::vector<std::string> args{prefix + fs::absolute(in).string()};
    args.insert(args.end(), operation.begin(), operation.end());
    args.push_back(prefix + fs::absolute(out).string());
    return Run("convert", args, target, out, ToolRunOptions{{"MAGICK_CONFIGURE_PATH=" + policy}, -1});
}

bool QuarterTurn(float angle) {
    const int whole = static_cast<int>(angle);
    return static_cast<float>(whole) == angle && whole % 90 == 0 && whole > 0 && whole < 360;
}

} // namespace

namespace fileop {

PictureType ReadPictureType(const fs::path &file) {
    std::array<unsigned char, 8> b{};
    std::FILE *f = std::fopen(file.c_str(), "rb");
    if (!f)
        return PictureType::kOther;
    const std::size_t n = std::fread(b.data(), 1, b.size(), f);
    std::fclose(f);
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF && (b[3] == 0xE0 || b[3] == 0xE1))
        return PictureType::kJpeg;
    if (n >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                   (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42)))
        return PictureType::kTiff;
    if (n == 8 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return PictureType::kPng;
    if (n >= 4 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8')
        return PictureType::kGif;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M')
        return PictureType::kBmp;
    return PictureType::kOther;
}

bool RotateWorkingCopy(const fs::path &work, const fs::path &output, float angle, int width, int height,
                       bool *lossless) {
    const PictureType type = ReadPictureType(work);
    const std::string in = fs::absolute(work).string(), out = fs::absolute(output).string();
    const std::string degrees = std::to_string(static_cast<int>(angle));
    if (lossless)
        *lossless = true;
    if (QuarterTurn(angle) && type == PictureType::kJpeg && width > 0 && height > 0 && width % 8 == 0 &&
        height % 8 == 0) {
        // -perfect refuses a picture whose edge blocks would stay unturned; the converter takes it then.
        if (Run("jpegtran", {"-copy", "all", "-perfect", "-rotate", degrees, "-outfile", out, in}, work, output))
            return true;
    } else if (QuarterTurn(angle) && type == PictureType::kTiff) {
        return Run("tiffcrop", {"-R", degrees, in, out}, work, output);
    }
    if (lossless)
        *lossless = false;
    return Convert(work, {"-rotate", degrees}, output, work);
}

bool CropWorkingCopy(const fs::path &work, const fs::path &output, const fs::path &alternate, const RECT &crop) {
    const int w = crop.right - crop.left, h = crop.bottom - crop.top;
    if (w <= 0 || h <= 0 || crop.left < 0 || crop.top < 0)
        return false;
    const std::string in = fs::absolute(work).string(), out = fs::absolute(output).string();
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%dx%d+%d+%d", w, h, static_cast<int>(crop.left),
                  static_cast<int>(crop.top));
    std::FILE *readable = std::fopen(work.c_str(), "rb");
    const PictureType type = readable ? ReadPictureType(work) : PictureType::kOther;
    if (readable)
        std::fclose(readable);
    if (type == PictureType::kJpeg)
        return Run("jpegtran", {"-copy", "all", "-crop", geometry, "-outfile", out, in}, work, output);
    if (type == PictureType::kTiff) {
        // tiffcrop's margins are top, left, bottom, right; the region then runs width x length from there.
        const std::string margins = std::to_string(crop.top) + "," + std::to_string(crop.left) + ",0,0";
        return Run("tiffcrop", {"-U", "px", "-X", std::to_string(w), "-Y", std::to_string(h), "-m", margins, in, out},
                   work, output);
    }
    return Convert(work, {"-crop", geometry, "+repage"}, alternate, work);
}

} // namespace fileop

void SetPictureToolFolder(const std::string &folder) {
    std::lock_guard hold(g_toolLock);
    g_toolFolder = folder.empty() ? kDefaultToolFolder : folder;
}

void SetPictureToolObserver(std::function<void(const std::string &, const std::vector<std::string> &)> observer) {
    std::lock_guard hold(g_toolLock);
    g_toolObserver = std::move(observer);
}
