// The media kinds the user manages, as one consistent copy for threads other than the GUI thread: the GUI
// thread publishes a fresh copy whenever a switch or an extension list changes, and a reader takes the
// copy that is current under a short lock and classifies with it, so it never sees half a change.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct ManagedKinds {
    struct Kind {
        bool managed = false;
        std::vector<std::u16string> extensions; // without the dot, compared without case
    };
    std::array<Kind, 5> kinds; // photos, music, videos, vocabulary pictures, schematics

    // Whether the path's extension (after its last '.', the whole name when it has none) belongs to a
    // managed kind.
    bool Manages(std::u16string_view path) const;
};

class ManagedKindsSnapshot {
public:
    void Publish(ManagedKinds kinds);
    std::shared_ptr<const ManagedKinds> Current() const;
    bool Manages(std::u16string_view path) const;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const ManagedKinds> m_current = std::make_shared<const ManagedKinds>();
};
