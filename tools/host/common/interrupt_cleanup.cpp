#include "common/interrupt_cleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace speclight::host {

// The armed paths: a list the handler walks without a lock (it may interrupt anything), so
// it is changed only with the signals held back in the changing thread and under a mutex
// between threads, and each entry's path is a plain C string the handler can pass on.
struct Entry {
    char* path = nullptr;
    PendingRemoval::Kind kind = PendingRemoval::Kind::kFile;
    Entry* next = nullptr;
    Entry* previous = nullptr;
};

namespace {

// SIGXFSZ and SIGXCPU: a file-size or CPU-time limit (ulimit -f, -t) ends a command as
// surely as an interrupt does.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ, SIGXCPU};

std::atomic<Entry*> g_newest{nullptr};
std::atomic<bool> g_installed{false};

std::mutex& list_mutex() {
    static std::mutex mutex;
    return mutex;
}

sigset_t cleanup_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    return set;
}

// The list changed with no handler running in this thread halfway through (the signals
// held only where a handler is installed), and by one thread at a time.
class ListChange {
  public:
    ListChange() {
        if (g_installed.load()) held_.emplace();
        list_mutex().lock();
    }
    ~ListChange() { list_mutex().unlock(); }
    ListChange(const ListChange&) = delete;
    ListChange& operator=(const ListChange&) = delete;

  private:
    std::optional<HeldInterruptions> held_;  // released after the lock
};

extern "C" void remove_pending_and_reraise(int signal) {
    // Only async-signal-safe calls from here on: unlink, rmdir, sigaction, raise.
    for (Entry* entry = g_newest.load(); entry != nullptr; entry = entry->next) {
        if (entry->kind == PendingRemoval::Kind::kFile) {
            ::unlink(entry->path);
        } else {
            ::rmdir(entry->path);
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

}  // namespace

void PendingRemoval::arm(const std::string& path, Kind kind) {
    disarm();
    Entry* entry = new Entry;
    entry->path = ::strdup(path.c_str());
    entry->kind = kind;
    if (entry->path == nullptr) {
        delete entry;
        return;  // out of memory: the path is only not removed on an interruption
    }
    ListChange change;
    entry->next = g_newest.load();
    if (entry->next != nullptr) entry->next->previous = entry;
    g_newest.store(entry);
    entry_ = entry;
}

void PendingRemoval::disarm() {
    if (entry_ == nullptr) return;
    {
        ListChange change;
        if (entry_->previous != nullptr) {
            entry_->previous->next = entry_->next;
        } else {
            g_newest.store(entry_->next);
        }
        if (entry_->next != nullptr) entry_->next->previous = entry_->previous;
    }
    std::free(entry_->path);
    delete entry_;
    entry_ = nullptr;
}

void install_interrupt_cleanup() {
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    action.sa_mask = cleanup_signals();  // one cleanup at a time
    for (int signal : kSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    g_installed.store(true);
}

HeldInterruptions::HeldInterruptions() {
    const sigset_t set = cleanup_signals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

HeldInterruptions::~HeldInterruptions() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace speclight::host
