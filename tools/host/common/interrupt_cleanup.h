// What a command has made and not yet kept, removed when it is interrupted: the temporary
// beside an output file (OutputFile), a folder it created for a new set. Without this, a
// SIGINT or SIGTERM ends the process before any destructor runs, and leaves ".NAME.tmp-*"
// files, or a half-made folder where a new set was meant to be.
//
// The list is changed with the signals held in the changing thread; a program with threads
// of its own starts them with the signals held (HeldInterruptions around their creation),
// so that the handler never runs beside a change. The handler is the command's choice
// (install_interrupt_cleanup, from its main): a host
// program that embeds the library, such as a Python interpreter, keeps its own handling of
// signals, and the registrations then cost a lock and nothing more.
#ifndef SPECLIGHT_HOST_INTERRUPT_CLEANUP_H
#define SPECLIGHT_HOST_INTERRUPT_CLEANUP_H

#include <csignal>
#include <string>

namespace speclight::host {

// One path to remove on interruption while armed: a file (unlink) or an empty folder
// (rmdir). Paths are removed newest first, so a folder goes after the files made in it.
class PendingRemoval {
  public:
    PendingRemoval() = default;
    ~PendingRemoval() { disarm(); }
    PendingRemoval(const PendingRemoval&) = delete;
    PendingRemoval& operator=(const PendingRemoval&) = delete;

    enum class Kind { kFile, kFolder };
    void arm(const std::string& path, Kind kind);
    // The path is kept (renamed, or no longer the command's to remove).
    void disarm();

  private:
    struct Entry* entry_ = nullptr;
};

// Installs the handler for SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ and SIGXCPU, except
// where the signal is ignored (nohup, a shell's trap ''): it removes every armed path, then
// ends the process by the same signal, so that the caller sees how it ended.
void install_interrupt_cleanup();

// Interruptions held back while alive, for steps that must not be cut in two: the renames
// that put a whole set in place. A signal that arrives meanwhile is handled at the end.
class HeldInterruptions {
  public:
    HeldInterruptions();
    ~HeldInterruptions();
    HeldInterruptions(const HeldInterruptions&) = delete;
    HeldInterruptions& operator=(const HeldInterruptions&) = delete;

  private:
    sigset_t previous_{};
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_INTERRUPT_CLEANUP_H
