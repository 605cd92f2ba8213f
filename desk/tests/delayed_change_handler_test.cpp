// Which notifications reach the client: the filter flags with include and exclude patterns, the client's
// own filter, and the wildcard match.
#include "change_recorder.h"
#include "library/delayed_change_handler.h"

#include "cvplatform/utf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Refuses every notification it is asked about.
class RefusingClient : public desktest::ChangeRecorder {
public:
    // Overrides the recorder's answer for every kind and path, so a row with this client passes
    // only when the flags keep the handler from asking it.
    bool FilterNotification(DWORD, const std::u16string &, const std::u16string &) override { return false; }
};

// Each row builds a fresh handler and asks it about one record. A rename passes if either its old
// or its new name matches the include pattern, an exclude match beats an include match, and
// matching is case-sensitive.
TEST(DelayedChangeHandler, TheFilterPassesByFlagsPatternsAndTheClient) {
    using N = DirChangeNotification;
    // Aggregate initialisation fills the fields by position, so reordering them means reordering
    // every row.
    const struct {
        DWORD flags;
        // An empty include sets no restriction, as the 0x28 row shows by passing a.jpg, although
        // WildcardMatch itself matches an empty pattern only to empty text.
        const char16_t *include, *exclude;
        bool clientRefuses;
        DWORD kind;
        const char16_t *first, *second;
        bool passes;
    } cases[] = {
        // File names against the include pattern.
        {0x08, u"*.jpg", u"", false, N::kAdded, u"/p/a.jpg", u"", true},
        {0x08, u"*.jpg", u"", false, N::kAdded, u"/p/a.jpg.tmp", u"", false},
        {0x08, u"*.jpg", u"", false, N::kRenamed, u"/p/a.tmp", u"/p/b.jpg", true},
        {0x08, u"*.jpg", u"", false, N::kRenamed, u"/p/a.jpg", u"/p/b.tmp", true},
        {0x08, u"*.jpg", u"", false, N::kRemoved, u"/p/a.tmp", u"", false},
        {0x08, u"*.JPG", u"", false, N::kAdded, u"/p/a.jpg", u"", false},
        {0x08, u"*.png;*.jpg", u"", false, N::kAdded, u"/p/a.jpg", u"", true},
        {0x08, u"", u"~*", false, N::kAdded, u"/p/~a.jpg", u"", false},
        {0x08, u"*.jpg", u"x*", false, N::kAdded, u"/p/xa.jpg", u"", false},
        // The whole path, or the part after the watched folder.
        {0x00, u"/p/*", u"", false, N::kAdded, u"/p/a.jpg", u"", true},
        {0x04, u"/p/*", u"", false, N::kAdded, u"/p/a.jpg", u"", false},
        {0x04, u"sub/*", u"", false, N::kAdded, u"/p/sub/a.jpg", u"", true},
        // Read errors, starts and stops always pass the patterns.
        {0x08, u"*.jpg", u"", false, N::kReadError, u"/p", u"", true},
        {0x08, u"*.jpg", u"", false, N::kWatchStopped, u"/p", u"", true},
        // The client's own filter: asked last, first, or never; 0x01 | 0x20 delivers everything.
        {0x08, u"", u"", true, N::kAdded, u"/p/a.jpg", u"", false},
        {0x18, u"", u"", true, N::kAdded, u"/p/a.jpg", u"", false},
        {0x28, u"", u"", true, N::kAdded, u"/p/a.jpg", u"", true},
        {0x21, u"*.png", u"*", true, N::kAdded, u"/p/a.jpg", u"", true},
        {0x01, u"*.png", u"", false, N::kAdded, u"/p/a.jpg", u"", true},
        {0x01, u"*.png", u"", true, N::kAdded, u"/p/a.jpg", u"", false},
    };
    for (const auto &c : cases) {
        desktest::ChangeRecorder *client = c.clientRefuses ? new RefusingClient : new desktest::ChangeRecorder;
        // Declared before the record that points to it, so the handler outlives that record within
        // each pass.
        CDelayedDirectoryChangeHandler wrapper(client, false, c.include, c.exclude, c.flags);
        wrapper.SetPartialPathOffset(u"/p");
        N record;
        record.handler = &wrapper;
        record.kind = c.kind;
        record.firstPath = c.first;
        record.secondPath = c.second;
        record.partialPathOffset = 3;
        // A mismatch doesn't stop the loop, so the message has to identify the row. Flags print in
        // decimal: 0x18 shows as 24.
        EXPECT_EQ(wrapper.NotificationPasses(record), c.passes)
            << "flags " << c.flags << " include " << cvplat::Utf16ToUtf8(c.include) << " "
            << cvplat::Utf16ToUtf8(c.first) << " -> " << cvplat::Utf16ToUtf8(c.second);
    }
}

// The rows with repeated fragments need a star that can retry with a longer run. For "abxbc"
// against "a*bc", an empty star matches b but then meets x instead of c; the match succeeds only
// once the star takes "bx". In "m*iss*ppi" the second star takes "issi".
TEST(DelayedChangeHandler, WildcardsMatchAsPatternsDo) {
    const struct {
        const char16_t *text, *pattern;
        // The whole text must match, not just a prefix; a star may take nothing, while a question
        // mark needs exactly one character.
        bool matches;
    } cases[] = {
        {u"a.jpg", u"*.jpg", true},
        {u"a.jpg.tmp", u"*.jpg", false},
        {u"a.jpg", u"a.jp?", true},
        {u"a.jp", u"a.jp?", false},
        {u"abc", u"a*c", true},
        {u"abxbc", u"a*bc", true},
        {u"abxbd", u"a*bc", false},
        {u"abc", u"abc**", true},
        {u"abc", u"*", true},
        {u"", u"*", true},
        {u"", u"", true},
        {u"a", u"", false},
        {u"", u"?", false},
        {u"aXb", u"a?b", true},
        {u"a.JPG", u"*.jpg", false},
        {u"mississippi", u"m*iss*ppi", true},
        {u"mississippi", u"m*iss*ppx", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WildcardMatch(c.text, c.pattern), c.matches)
            << cvplat::Utf16ToUtf8(c.text) << " ~ " << cvplat::Utf16ToUtf8(c.pattern);
}

} // namespace
