// A client handler for the folder-watch tests: notes every call with the thread it ran on.
#pragma once

#include "library/directory_change_watcher.h"

#include "cvplatform/messages.h"
#include "cvplatform/utf.h"

#include <mutex>
#include <string>
#include <vector>

namespace desktest {

class ChangeRecorder : public CDirectoryChangeHandler {
public:
    struct Call {
        std::string text; // "added <path>", "renamed <old> <new>", "error <code>", "started <code>", "stopped"
        DWORD thread;
    };

    void OnFileAdded(const std::u16string &path) override { Note("added " + Utf8(path)); }
    void OnFileRemoved(const std::u16string &path) override { Note("removed " + Utf8(path)); }
    void OnFileRenamed(const std::u16string &oldPath, const std::u16string &newPath) override {
        Note("renamed " + Utf8(oldPath) + " " + Utf8(newPath));
    }
    void OnFileModified(const std::u16string &path) override { Note("modified " + Utf8(path)); }
    void OnReadError(DWORD error, const std::u16string &) override { Note("error " + std::to_string(error)); }
    void OnWatchStarted(DWORD error, const std::u16string &) override { Note("started " + std::to_string(error)); }
    void OnWatchStopped(const std::u16string &) override { Note("stopped"); }

    std::vector<Call> Calls() const {
        std::lock_guard lock(m_);
        return calls_;
    }
    // The texts of the calls, with `prefix` taken off every path.
    std::vector<std::string> Texts(const std::string &prefix = {}) const {
        std::vector<std::string> texts;
        for (const Call &call : Calls()) {
            std::string text = call.text;
            for (std::size_t at; !prefix.empty() && (at = text.find(prefix)) != std::string::npos;)
                text.erase(at, prefix.size());
            texts.push_back(text);
        }
        return texts;
    }
    bool Saw(const std::string &text) const {
        for (const Call &call : Calls())
            if (call.text == text)
                return true;
        return false;
    }

protected:
    static std::string Utf8(const std::u16string &text) { return cvplat::Utf16ToUtf8(text); }
    void Note(std::string text) {
        std::lock_guard lock(m_);
        calls_.push_back({std::move(text), GetCurrentThreadId()});
    }

private:
    mutable std::mutex m_;
    std::vector<Call> calls_;
};

// Holds the creator's reference of a handler and gives it back at the end.
template <class T> class HandlerRef {
public:
    HandlerRef() : p_(new T) {}
    ~HandlerRef() { p_->Release(); }
    HandlerRef(const HandlerRef &) = delete;
    HandlerRef &operator=(const HandlerRef &) = delete;
    T *get() const { return p_; }
    T *operator->() const { return p_; }

private:
    T *p_;
};

} // namespace desktest
