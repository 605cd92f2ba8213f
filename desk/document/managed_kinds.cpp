// The managed media kinds' snapshot: replaced whole under its lock, read as a shared copy.
#include "document/managed_kinds.h"

#include "cvplatform/tree_ctrl.h"

#include <utility>

bool ManagedKinds::Manages(std::u16string_view path) const {
    // The last dot decides, so "a.tar.gz" is looked up as "gz".
    const std::size_t dot = path.rfind(u'.');
    const std::u16string_view extension = dot == std::u16string_view::npos ? path : path.substr(dot + 1);
    for (const Kind &kind : kinds) {
        if (!kind.managed)
            continue;
        for (const std::u16string &entry : kind.extensions)
            if (cvplat::CompareTextNoCase(entry, extension) == 0)
                return true;
    }
    return false;
}

void ManagedKindsSnapshot::Publish(ManagedKinds kinds) {
    // The copy is built before the lock is taken, so readers wait only for the pointer swap.
    auto fresh = std::make_shared<const ManagedKinds>(std::move(kinds));
    std::lock_guard lock(m_lock);
    m_current = std::move(fresh);
}

std::shared_ptr<const ManagedKinds> ManagedKindsSnapshot::Current() const {
    std::lock_guard lock(m_lock);
    return m_current;
}

bool ManagedKindsSnapshot::Manages(std::u16string_view path) const {
    // The temporary shared pointer keeps the copy alive until the search returns, so the search
    // runs unlocked even if Publish replaces the copy meanwhile.
    return Current()->Manages(path);
}
