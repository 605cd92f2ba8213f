// id3lib releases its frame iterators through a base class without a virtual destructor whenever it
// copies a frame (which rendering a tag does); the sizes it passes to delete are wrong but harmless.
// Test programs that render ID3 tags list this file so that AddressSanitizer lets them run.
extern "C" const char *__asan_default_options() {
    return "new_delete_type_mismatch=0";
}
