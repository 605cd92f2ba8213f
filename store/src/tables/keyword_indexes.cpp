// In-memory indexes over the keyword graph that no file holds: the end of each child list, so that
// appending a child does not walk its siblings, and the keywords of each exact name in name-hash order,
// so that a look-up does not compare every name of a crowded hash chain (anagrams share one chain of
// the byte-sum hash).
#include "tables/store_caches.h"
#include "tables/store_state.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cvstore {

namespace {

std::vector<std::uint32_t> &LastChildren() {
    return Caches().keywords.last_children;
}

NameIndex &Namesakes() {
    std::unique_ptr<NameIndex> &index = Caches().keywords.namesakes;
    if (!index)
        index = std::make_unique<NameIndex>();
    return *index;
}

// Whether c still ends parent's child list: a recorded end that was linked past or taken out fails here.
bool EndsChildList(std::uint32_t parent, std::uint32_t c) {
    return c != 0 && c < g_kw.count && g_kw.childs[parent] != 0 && !(g_kw.status[c] & CV_KS_FREE) &&
           (g_kw.parents[c] == parent || (parent == 0 && g_kw.parents[c] == c)) &&
           (g_kw.siblings[c] == 0 || g_kw.siblings[c] == c);
}

} // namespace

std::uint32_t LastChildOf(std::uint32_t parent) {
    std::vector<std::uint32_t> &last = LastChildren();
    if (parent < last.size() && EndsChildList(parent, last[parent]))
        return last[parent];
    std::uint32_t end = 0;
    ForEachChild(parent, [&](std::uint32_t x) {
        end = x;
        return true;
    });
    NoteLastChild(parent, end);
    return end;
}

void NoteLastChild(std::uint32_t parent, std::uint32_t child) {
    std::vector<std::uint32_t> &last = LastChildren();
    if (parent >= last.size()) {
        if (child == 0)
            return;
        last.resize(std::max<std::size_t>(parent + 1, g_kw.capacity));
    }
    last[parent] = child;
}

void ForgetLastChild(std::uint32_t parent) {
    NoteLastChild(parent, 0);
}

void NoteHashedName(std::uint32_t keyword) {
    Namesakes()[std::string(NameOf(keyword))].push_back(keyword);
}

void ForgetHashedName(std::uint32_t keyword) {
    NameIndex &index = Namesakes();
    const auto at = index.find(NameOf(keyword));
    if (at == index.end())
        return;
    std::vector<std::uint32_t> &list = at->second;
    if (const auto k = std::find(list.rbegin(), list.rend(), keyword); k != list.rend())
        list.erase(std::next(k).base());
    if (list.empty())
        index.erase(at);
}

const std::vector<std::uint32_t> *NamesakesOf(std::string_view name) {
    const NameIndex &index = Namesakes();
    const auto at = index.find(name);
    return at == index.end() ? nullptr : &at->second;
}

void ReserveHashedNames(std::uint32_t names) {
    Namesakes().reserve(names);
}

void ForgetKeywordIndexes() {
    LastChildren().clear();
    Namesakes().clear();
}

} // namespace cvstore
