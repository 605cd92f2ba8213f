// Thread ids, the window table and registered message ids.
#include "cvplatform/messages.h"
#include "cvplatform/lasterror.h"

#include "messages_internal.h"

#include <atomic>
#include <string>
#include <unordered_map>

namespace cvplat::detail {
namespace {

static_assert(sizeof(std::uintptr_t) == 8, "window handles pack a slot index and a generation into 64 bits");

struct WindowSlot {
    std::uint32_t generation = 1;
    std::shared_ptr<WindowData> data;
};

// A handle is (slot index + 1) << 32 | generation; freeing a slot bumps its generation, so an old handle
// never reaches the slot's next window.
struct WindowTable {
    std::mutex mutex;
    std::vector<WindowSlot> slots;
    std::vector<std::uint32_t> freeSlots;
};

WindowTable &Windows() {
    static auto *table = new WindowTable; // never destroyed: threads may outlive static destruction
    return *table;
}

HWND MakeHandle(std::uint32_t index, std::uint32_t generation) {
    return reinterpret_cast<HWND>((static_cast<std::uintptr_t>(index) + 1) << 32 | generation);
}

// The slot a live handle names, or null; with the table's mutex held.
WindowSlot *SlotOf(WindowTable &table, HWND hwnd) {
    const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
    const std::uintptr_t index = value >> 32;
    if (index == 0 || index > table.slots.size())
        return nullptr;
    WindowSlot &slot = table.slots[index - 1];
    if (!slot.data || slot.generation != static_cast<std::uint32_t>(value))
        return nullptr;
    return &slot;
}

void FreeSlot(WindowTable &table, WindowSlot &slot) {
    slot.data.reset();
    if (++slot.generation == 0)
        slot.generation = 1;
    table.freeSlots.push_back(static_cast<std::uint32_t>(&slot - table.slots.data()));
}

} // namespace

std::shared_ptr<WindowData> LookupWindow(HWND hwnd) {
    auto &table = Windows();
    std::lock_guard lock(table.mutex);
    WindowSlot *slot = SlotOf(table, hwnd);
    return slot ? slot->data : nullptr;
}

HWND AddWindow(std::shared_ptr<WindowData> data) {
    auto &table = Windows();
    std::lock_guard lock(table.mutex);
    std::uint32_t index;
    if (!table.freeSlots.empty()) {
        index = table.freeSlots.back();
        table.freeSlots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(table.slots.size());
        table.slots.emplace_back();
    }
    table.slots[index].data = std::move(data);
    return MakeHandle(index, table.slots[index].generation);
}

// Removes a window of the calling thread; its data, or null when the handle is stale or foreign.
std::shared_ptr<WindowData> RemoveWindow(HWND hwnd, DWORD callerThread) {
    auto &table = Windows();
    std::lock_guard lock(table.mutex);
    WindowSlot *slot = SlotOf(table, hwnd);
    if (!slot) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (slot->data->threadId != callerThread) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto data = slot->data;
    FreeSlot(table, *slot);
    return data;
}

void RemoveWindowsOfThread(DWORD threadId) {
    auto &table = Windows();
    std::lock_guard lock(table.mutex);
    for (auto &slot : table.slots) {
        if (slot.data && slot.data->threadId == threadId)
            FreeSlot(table, slot);
    }
}

} // namespace cvplat::detail

DWORD GetCurrentThreadId() {
    // Our own numbering: never reused within the process, unlike kernel thread ids.
    static std::atomic<DWORD> next{1};
    thread_local const DWORD id = next.fetch_add(1);
    return id;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string key;
    for (const char16_t *p = name; *p; ++p)
        key.push_back(*p >= u'A' && *p <= u'Z' ? static_cast<char16_t>(*p - u'A' + u'a') : *p);
    static std::mutex mutex;
    static auto *ids = new std::unordered_map<std::u16string, UINT>;
    std::lock_guard lock(mutex);
    auto it = ids->find(key);
    if (it != ids->end())
        return it->second;
    const UINT id = 0xC000 + static_cast<UINT>(ids->size());
    if (id > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    ids->emplace(std::move(key), id);
    return id;
}

namespace cvplat {

HWND CreateMessageWindow(WindowHandler handler) {
    auto queue = detail::CurrentQueue();
    auto data = std::make_shared<detail::WindowData>();
    data->threadId = queue->threadId;
    data->owner = queue;
    data->handler = std::move(handler);
    return detail::AddWindow(std::move(data));
}

BOOL IsWindow(HWND hwnd) {
    return detail::LookupWindow(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadId(HWND hwnd) {
    auto data = detail::LookupWindow(hwnd);
    return data ? data->threadId : 0;
}

} // namespace cvplat
