// Shared by the folder-tree tests: a fake volume map, catalogue folders, stand-ins for the icons and the
// folder summary, and a folder attractor set for the length of a test.
#pragma once

#include "cvmarkup/memory.h"
#include "cvplatform/utf.h"
#include "cvstore/images.h"
#include "cvstore/tree_presentation.h"
#include "fake_volumes.h"
#include "library/shell_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace desktest {

class ShellTreeFixture : public ::testing::Test {
protected:
    // Image indices of the stand-ins: a shell icon, and icon file n of the table at kIconBase + n.
    static constexpr int kShellIcon = 7;
    static constexpr int kIconBase = 100;

    static std::u16string Wide(const std::filesystem::path &path) { return cvplat::Utf8ToUtf16(path.string()); }
    static std::string Narrow(const std::u16string &text) { return cvplat::Utf16ToUtf8(text); }

    // The folder's catalogue record, added when missing.
    static FolderRecord *Catalogue(const std::u16string &path) {
        FolderRecord *record = nullptr;
        CvDbE_GetFolderLpid(CvDbE_LookupDirectory(Narrow(path).c_str(), nullptr, 1), &record);
        EXPECT_NE(record, nullptr) << Narrow(path);
        return record;
    }

    static void UseFakeIcons(CShellTree &tree) {
        tree.SetIconSources([](const std::filesystem::path &, bool) { return kShellIcon; },
                            [](const std::filesystem::path &, const std::vector<std::string> &names, int *loaded) {
                                std::vector<int> indices;
                                for (std::size_t n = 1; n <= names.size(); ++n)
                                    indices.push_back(kIconBase + static_cast<int>(n));
                                *loaded = static_cast<int>(names.size());
                                return indices;
                            });
    }

    // Music in folders named Music, music and pictures in folders named Mixed, nothing elsewhere.
    static void UseFakeSummary(CShellTree &tree) {
        tree.SetFolderSummary([](ShellItemData &data, const CV_INFO_HELP_T &) {
            if (data.name == u"Music" || data.name == u"Mixed")
                data.contentCounts[0] = 3;
            if (data.name == u"Mixed")
                data.contentCounts[1] = 2;
            data.totalFiles = data.contentCounts[0] + data.contentCounts[1];
        });
    }

    // A folder attractor of the store, put back as it was at the end.
    class Attractor {
    public:
        Attractor(int number, const std::u16string &folder, const std::u16string &label)
            : record_(CvDbE_GetAttractorList(number)), saved_(*record_) {
            *record_ = CV_ATTRACTOR_T{};
            record_->kind = CV_ATTRACTOR_FOLDER;
            record_->folder_path = Copy(folder);
            record_->label = Copy(label);
        }
        ~Attractor() {
            CvMarkup_Free(reinterpret_cast<void **>(&record_->folder_path));
            CvMarkup_Free(reinterpret_cast<void **>(&record_->label));
            *record_ = saved_;
        }
        CV_ATTRACTOR_T *operator->() const { return record_; }

    private:
        static char16_t *Copy(const std::u16string &text) {
            auto *copy = static_cast<char16_t *>(CvMarkup_CallocN(text.size() + 1, sizeof(char16_t), "atfp"));
            std::copy(text.begin(), text.end(), copy);
            return copy;
        }
        CV_ATTRACTOR_T *record_;
        CV_ATTRACTOR_T saved_;
    };

    FakeVolumes volumes;
};

} // namespace desktest
