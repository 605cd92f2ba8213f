// Fuzz target: any bytes as a chart lists file (.cvmc), read twice into the running program's document
// (the second read adds to the lists the first made), written back and read again; the document's lists
// are freed after each input.
#include "cvmarkup/kwlist.h"
#include "cvstore/catalogue.h"
#include "fuzz_folder.h"
#include "metadata/chart_lists.h"
#include "running_program.h"

#include <cstddef>
#include <cstdint>

// Seed: the document's lists with keywords of the shipped catalogue in the first three, plain and with a
// value, written as the program writes them; each input then starts without lists.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    CCorvaneDoc &doc = cvfuzz::Program().doc;
    const std::filesystem::path seeds = cvfuzz::SeedFolder();
    if (!seeds.empty() && doc.m_pChartLists) {
        const CV_KWLIST_STRUCT_T &outer = *doc.m_pChartLists;
        for (std::int32_t i = 0; i < outer.count && i < 3; ++i)
            if (auto *inner = reinterpret_cast<CV_KWLIST_STRUCT_T *>(outer.keys[i]))
                for (std::uint32_t k = 100; k < 110; ++k)
                    CvMarkup_ModifyKwList(inner, k, (k % 2) * 3, CV_KW_APPEND, "fzcl");
        SerializeChartLists(&doc, (seeds / "start.cvmc").u16string().c_str(), 1);
    }
    CvDbE_FreeListOfLists(&doc.m_pChartLists);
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
    CvDbE_FreeListOfLists(&doc.m_pChartLists);
    SerializeChartLists(&doc, written.u16string().c_str(), 0);
    CvDbE_FreeListOfLists(&doc.m_pChartLists);
    return 0;
}
