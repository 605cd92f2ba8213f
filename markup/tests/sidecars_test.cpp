/*
 * Checks two kinds of name the library derives from a picture's path: a sidecar beside the
 * picture, and a shrunk copy whose name no existing file has. The helpers copy the library's
 * allocated result into a string and free it, so the tests compare plain values, with "(null)"
 * standing for a refused path. Shrunk names depend on what is on disk, so that test works in a
 * temporary folder and adds files between calls.
 */
#include "cvmarkup/compartments.h"

#include "cvmarkup/memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string SidecarA(const char *path) {
    // Starts non-null, so a "(null)" result proves that the call itself cleared the pointer.
    char *out = reinterpret_cast<char *>(1);
    CvMarkup_GetSidecarNameA(path, out);
    if (!out)
        return "(null)";
    std::string s(out);
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return s;
}

std::u16string Shrunk(const std::u16string &path) {
    char16_t *out = nullptr;
    CvMarkup_GetShrunkNameW(path.c_str(), out);
    if (!out)
        return u"(null)";
    std::u16string s(out);
    CvMarkup_Free(reinterpret_cast<void **>(&out));
    return s;
}

TEST(Sidecars, SidecarNames) {
    struct Case {
        const char *path;
        const char *sidecar;
    } cases[] = {
        {"/p/a.jpg", "/p/.a.cvjpg"},
        {"/photos/2010/IMG_0001.JPG", "/photos/2010/.IMG_0001.cvJPG"},
        {"/p/archive.tar.gz", "/p/.archive.tar.cvgz"},
        {"/p/clip.abcdefgh", "/p/.clip.cvabcdefgh"},    // an extension of eight characters
        {"/p/clip.abcdefghi", "/p/.clip.abcdefghi.cv"}, // longer: no extension
        {"/p.d/readme", "/p.d/.readme.cv"},             // a dot in the folder is no extension
        {"a.jpg", "(null)"},
        {"/a.jpg", "(null)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SidecarA(c.path), c.sidecar) << c.path;

    char16_t *out = nullptr;
    CvMarkup_GetSidecarNameW(u"/p/\u00e9t\u00e9.jpg", out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::u16string(out), u"/p/.\u00e9t\u00e9.cvjpg");
    CvMarkup_Free(reinterpret_cast<void **>(&out));
}

TEST(Sidecars, ShrunkNamesSkipExistingFiles) {
    char dir[] = "/tmp/cvshrunkXXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const fs::path root(dir);
    const std::u16string folder = fs::path(dir).u16string() + u"/";
    const std::u16string picture = folder + u"a.jpg";

    EXPECT_EQ(Shrunk(picture), folder + u"s_a.jpg");
    std::ofstream(root / "s_a.jpg") << "x";
    EXPECT_EQ(Shrunk(picture), folder + u"s_a_1.jpg");
    std::ofstream(root / "s_a_1.jpg") << "x";
    // With the plain name and numbers 1 and 2 taken, the search goes on to 3.
    std::ofstream(root / "s_a_2.jpg") << "x";
    EXPECT_EQ(Shrunk(picture), folder + u"s_a_3.jpg");

    // A path without a folder and a folder without a file name are both refused.
    EXPECT_EQ(Shrunk(u"a.jpg"), u"(null)");
    EXPECT_EQ(Shrunk(folder), u"(null)");
    fs::remove_all(root);
}

} // namespace
