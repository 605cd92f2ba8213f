// Shared parts of the catalogue file's writer and loader: the tags, the state the store keeps between a
// load and a save, and the rebuild steps that follow a load.
#pragma once

#include "cvstore/catalogue.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace cvstore {

constexpr std::uint32_t FileTag(const char (&t)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(t[3])) << 24;
}

constexpr std::uint32_t kKeywordMagic = 0x555555AA;
constexpr std::uint32_t kImageMagic = 0x55555555;
constexpr std::uint32_t kNodeItems = 40;
constexpr std::uint32_t kMaxLists = 1024;
constexpr std::uint64_t kFolderFlagsMask = 0x9FFA7F7F;

// What the store keeps for the main program between a load and a save.
struct CatalogueState {
    unsigned char stats[CV_SAVED_STATS_SIZE] = {};
    std::uint64_t last_update_date = 0;
    std::uint32_t tagged_images = 0;
    CV_KWLIST_STRUCT_T *lists = nullptr; // the list of keyword lists, kept by the main program
};
extern CatalogueState g_catalogue;

// Loads a catalogue held in memory into an emptied store (the caller holds the store lock and has opened
// the vaults); on failure the caller's texts are as they were and the store is empty.
std::int32_t CvDb_LoadCatalogueBytes(std::span<const unsigned char> data, CV_KWLIST_STRUCT_T *texts,
                                     CV_KWLIST_STRUCT_T **lists, std::int32_t list_count, std::uint32_t load_flags);

// Called with the path once a catalogue file is open and its size taken, before it is read, for tests
// that change the file under the loader; an empty function ends the calls.
void SetCatalogueOpenedHook(std::function<void(const std::string &)> hook);

// The loader reads a catalogue file through a window of this many bytes, which moves along the file and
// grows to hold the largest record; tests make it small so that it moves often.
constexpr std::size_t kCatalogueWindowBytes = 256u << 10;
void SetCatalogueWindowBytes(std::size_t bytes);

// Rebuilds after a load; the caller holds the store lock.
void CvDb_RehashFoldersAndUris();
void CvDb_RebuildFolderChains(std::uint32_t image_count);
void CvDb_RehashKeywordNames(std::uint32_t keyword_count);

} // namespace cvstore
