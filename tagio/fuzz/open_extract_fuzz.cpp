// Opens a file image from memory, extracts every compartment and writes the image back out.
// Built three times (JPEG, PNG, TIFF) so that each run starts its inputs with the right magic.
#include "handle.h"
#include "text_buffer.h"
#include "xpacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#ifndef CV_FUZZ_MAGIC
#define CV_FUZZ_MAGIC                                                                                                  \
    {}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::vector<std::uint8_t> magic = CV_FUZZ_MAGIC;
    std::vector<std::uint8_t> image(magic);
    // Inputs that already carry the magic (the seed corpus) are taken as they are.
    if (size >= magic.size() && std::equal(magic.begin(), magic.end(), data))
        image.clear();
    image.insert(image.end(), data, data + size);
    cvtagio::Handle *h = cvtagio::OpenMemory(image, nullptr);
    if (!h)
        return 0;
    for (int slot : {cvtagio::kSlotXmp, cvtagio::kSlotCvmd})
        if (cvtagio::Block *b = h->Get(slot))
            for (int wanted : {0, 3})
                try {
                    cvtagio::UnwrapPacket(*b, wanted);
                } catch (const cvtagio::TagIoError &) {
                }
    h->changed = true;
    for (int s = 0; s < cvtagio::kSlotCount; ++s)
        if (cvtagio::Block *b = h->Get(s))
            b->changed = true;
    cvtagio::VectorSink sink;
    cvtagio::WriteImage(*h, sink);
    delete h;
    return 0;
}
