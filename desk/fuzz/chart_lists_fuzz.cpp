// Fuzz target: any bytes as a chart lists file (.cvmc), read twice into the running program's document
// (the second read adds to the lists the first made), written back and read again; the document's lists
// are freed after each input.
#include "cvmarkup/kwlist.h"
#include "cvmarkup/memory.h"
#include "fuzz_folder.h"
#include "metadata/chart_lists.h"
#include "running_program.h"

#include <cstddef>
#include <cstdint>

namespace {

void FreeChartLists(CCorvaneDoc &doc) {
    CV_KWLIST_STRUCT_T *outer = doc.m_pChartLists;
    if (!outer)
        return;
    for (std::int32_t i = 0; i < outer->count; ++i) {
        void *inner = reinterpret_cast<void *>(outer->keys[i]);
        CvMarkup_FreeKwList(inner);
        CvMarkup_Free(&inner);
    }
    CvMarkup_FreeKwList(outer);
    void *block = outer;
    CvMarkup_Free(&block);
    doc.m_pChartLists = nullptr;
}

} // namespace

// Seed: the document's lists as the program starts them, written as the program writes them; each input
// then starts without lists.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    CCorvaneDoc &doc = cvfuzz::Program().doc;
    const std::filesystem::path seeds = cvfuzz::SeedFolder();
    if (!seeds.empty())
        SerializeChartLists(&doc, (seeds / "start.cvmc").u16string().c_str(), 1);
    FreeChartLists(doc);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    CCorvaneDoc &doc = cvfuzz::Program().doc;
    const std::filesystem::path file = cvfuzz::FuzzFolder() / "fuzz.cvmc";
    const std::filesystem::path written = cvfuzz::FuzzFolder() / "written.cvmc";
    cvfuzz::WriteInput(file, data, size);
    SerializeChartLists(&doc, file.u16string().c_str(), 0);
    SerializeChartLists(&doc, file.u16string().c_str(), 0);
    SerializeChartLists(&doc, written.u16string().c_str(), 1);
    FreeChartLists(doc);
    SerializeChartLists(&doc, written.u16string().c_str(), 0);
    FreeChartLists(doc);
    return 0;
}
