/*
 * Checks the XML description of a file that CvTagIoStatXmlW makes from a stat record, a path,
 * image dimensions, flags and a time zone. No file is touched: Stat makes up the record, calls the
 * function and returns a copy of the text. Between then cuts single elements out of it for
 * comparison.
 */
#include <cvmarkup/xmltext.h>
#include <cvtagio/cvtagio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string Stat(const char16_t *path, uint32_t flags, int32_t w = 0, int32_t h = 0, time_t t = 1000, int32_t zh = 0) {
    struct stat st {};
    st.st_size = 1234;
    // One instant serves for all three times, so a test that varies it changes each of them.
    st.st_atime = st.st_mtime = st.st_ctime = t;
    const int32_t dims[2] = {w, h};
    char *text = CvTagIoStatXmlW(&st, path, dims, flags, zh, 0, "test");
    EXPECT_NE(text, nullptr);
    std::string s = text ? text : "";
    if (text)
        CvMarkup_xml_free(text);
    return s;
}

// A missing element gives "<absent>", which keeps it apart from an element that is there but
// empty.
std::string Between(const std::string &s, const std::string &a, const std::string &b) {
    const std::size_t i = s.find(a);
    if (i == std::string::npos)
        return "<absent>";
    return s.substr(i + a.size(), s.find(b, i) - i - a.size());
}

TEST(TagIoFileStat, PathSegmentsTitleAndExtension) {
    struct {
        const char16_t *path;
        const char *segments;
        const char *title;
        const char *ext;
    } cases[] = {
        {u"C:\\pics\\a.jpg", "    <rdf:li>C:</rdf:li>\n    <rdf:li>pics</rdf:li>\n", "a", "jpg"},
        {u"/home/u/x & y.tif", "    <rdf:li>home</rdf:li>\n    <rdf:li>u</rdf:li>\n", "x &amp; y", "tif"},
        {u"/home/u/noext", "", "<absent>", "<absent>"},
    };
    for (const auto &c : cases) {
        const std::string doc = Stat(c.path, 0);
        EXPECT_EQ(Between(doc, "   <rdf:Seq>\n", "   </rdf:Seq>"), c.segments);
        EXPECT_EQ(Between(doc, "<stat:filetitle>", "</stat:filetitle>"), c.title);
        EXPECT_EQ(Between(doc, "<stat:ext>", "</stat:ext>"), c.ext);
        // The closing tag with its line break has 11 characters, so nothing may follow it.
        EXPECT_EQ(doc.rfind("</cv:stat>\n"), doc.size() - 11);
    }
}

TEST(TagIoFileStat, FlagsDimensionsAndFixedTimes) {
    std::string doc = Stat(u"/a/b.jpg", CVTAGIO_HAS_CVMD | CVTAGIO_HAS_EXIF, 0, 0);
    EXPECT_NE(doc.find("  <stat:hasCVMD/>\n  <stat:hasEXIF/>\n  <stat:pathsegment>"), std::string::npos);
    EXPECT_EQ(doc.find("hasXMP"), std::string::npos);
    // Dimensions of 0 by 0 leave the elements out.
    EXPECT_EQ(doc.find("dimension"), std::string::npos);
    EXPECT_NE(doc.find("<stat:size cv:param_type='us_integer'>1234</stat:size>"), std::string::npos);
    doc = Stat(u"/a/b.jpg", 0, 640, 480);
    EXPECT_EQ(Between(doc, "<stat:xdimension>", "</"), "640");
    EXPECT_EQ(Between(doc, "<stat:ydimension>", "</"), "480");
    const std::string one = Stat(u"/a/b.jpg", CVTAGIO_STAT_FIXED_TIMES, 0, 0, 1000);
    const std::string two = Stat(u"/a/b.jpg", CVTAGIO_STAT_FIXED_TIMES, 0, 0, 2000000);
    // With the flag, two different instants must give identical documents, though the time element
    // is still filled in.
    EXPECT_EQ(one, two);
    EXPECT_NE(Stat(u"/a/b.jpg", 0, 0, 0, 1000), Stat(u"/a/b.jpg", 0, 0, 0, 2000000));
    EXPECT_NE(Between(one, "<stat:mtime cv:param_type='date'>", "</"), "");
}

// The times are the file's instants in the asked zone, whatever zone and summer time the machine keeps.
TEST(TagIoFileStat, TimesAreInstantsShownInTheAskedZone) {
    const char *saved = ::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. Later that
    // pointer is only tested for null, which tells an unset variable from an empty one.
    const std::string before = saved ? saved : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    struct {
        time_t instant;
        // In July the machine's zone is two hours ahead of UTC, but the asked offset of 1 must
        // still give 13:00+01:00.
        int32_t zoneHours;
        const char *mtime;
    } cases[] = {
        {1704110400, 1, "2024-01-01T13:00:00+01:00"}, // 12:00 UTC in winter
        {1719835200, 1, "2024-07-01T13:00:00+01:00"}, // 12:00 UTC in summer
        {1719835200, 0, "2024-07-01T12:00:00+00:00"},
    };
    for (const auto &c : cases) {
        const std::string doc = Stat(u"/a/b.jpg", 0, 0, 0, c.instant, c.zoneHours);
        EXPECT_EQ(Between(doc, "<stat:mtime cv:param_type='date'>", "</"), c.mtime) << c.instant;
    }
    saved ? ::setenv("TZ", before.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
}

} // namespace
