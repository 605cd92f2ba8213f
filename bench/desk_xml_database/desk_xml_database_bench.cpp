// The catalogue as XML: Save As of a catalogue of 10,000 images to a .cvxd file, and the File menu's import
// of that file back, element by element. Argument: the number of images (10,000 by default); images per
// second each way are printed.
#include "cvstore/images.h"
#include "cvstore/xml_reader.h"
#include "desk_sandbox.h"
#include "document/corvanedoc.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using Clock = std::chrono::steady_clock;

int main(int argc, char **argv) {
    const int images = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const std::filesystem::path dir = deskbench::MakeSandbox("desk_xml_database_bench");
    if (dir.empty() || !deskbench::SetInstallFolder(dir, CV_INSTALL_DIR))
        return 1;
    QApplication app(argc, argv);
    CCorvaneDoc doc;
    doc.OnNewDocument();
    // A hundred folders of a hundred pictures each, as a library holds them.
    for (int i = 0; i < images; ++i) {
        const std::string folder = "/pictures/f" + std::to_string(i / 100);
        const std::string name = "img" + std::to_string(i) + ".jpg";
        if (!CvDbE_SpecifyImageFilenameA(folder.c_str(), name.c_str(), '/', 0))
            return 1;
    }
    const std::u16string file = cvplat::Utf8ToUtf16((dir / "catalogue.cvxd").string());

    const Clock::time_point saveStart = Clock::now();
    doc.SaveDocumentFile(file, u"cvxd");
    const double saveSeconds = std::chrono::duration<double>(Clock::now() - saveStart).count();

    CV_ERROR_STRUCT_T errors{};
    const Clock::time_point readStart = Clock::now();
    const int read = doc.ImportDatabaseXml(file, &errors);
    const double readSeconds = std::chrono::duration<double>(Clock::now() - readStart).count();
    const int errorCount = errors.count;
    CvDbu_FreeErrorList(&errors);

    std::error_code ec;
    std::printf("images %d, file %ju bytes\n", images,
                static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "catalogue.cvxd", ec)));
    std::printf("export: %.3f s, %.0f images/s\n", saveSeconds, images / saveSeconds);
    std::printf("import: %d elements read, %d errors, %.3f s, %.0f images/s\n", read, errorCount, readSeconds,
                read / readSeconds);
    std::filesystem::remove_all(dir, ec);
    return read == images && errorCount == 0 ? 0 : 1;
}
