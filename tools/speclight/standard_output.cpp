/*
 * Replaces the buffer under std::cout with one that writes to descriptor 1 itself and throws when
 * a write fails, and formats the messages on standard error. Text gathers in memory until the
 * buffer fills or is flushed; drain then passes it to write_all, the one place that writes and
 * detects failure. After a failure the buffer swallows further output, which lets report_error and
 * the flush at exit run without a second error. The buffer must be installed before any output,
 * and the command name set before the first message that should carry it.
 */
#include "standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "common/output_file.h"
#include "common/tool_error.h"
#include "exit_codes.h"

namespace speclight::cli {
using namespace speclight::host;
namespace {

class CheckedOutputBuffer : public std::streambuf {
  public:
    explicit CheckedOutputBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

  protected:
    // Called when the buffer has no room for one more character; an eof argument only empties it.
    // not_eof turns that argument into another value, since returning eof would signal failure.
    int_type overflow(int_type ch) override {
        drain();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        const std::streamsize room = epptr() - pptr();
        // With 100 bytes of room, a text of 100 is copied and one of 101 drains first. After
        // draining, anything below 65536 bytes is buffered and the rest is written directly, still
        // in order because the older text has gone out.
        if (count <= room) {
            std::memcpy(pptr(), text, static_cast<std::size_t>(count));
            pbump(static_cast<int>(count));
            return count;
        }
        drain();
        if (count < static_cast<std::streamsize>(sizeof buffer_)) {
            std::memcpy(pptr(), text, static_cast<std::size_t>(count));
            pbump(static_cast<int>(count));
        } else {
            write_all(text, static_cast<std::size_t>(count));
        }
        return count;
    }

    int sync() override {
        drain();
        return 0;
    }

  private:
    void drain() {
        const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
        // The buffer is marked empty before the write, so text whose write throws is not sent
        // again by a later flush.
        setp(buffer_, buffer_ + sizeof buffer_);
        write_all(buffer_, held);
    }

    void write_all(const char* data, std::size_t size) {
        if (failed_) return;  // the failure is being reported; the rest goes nowhere
        while (size > 0) {
            // write may take only part: of 100 bytes it may accept 60, and the next round sends
            // the other 40. An interrupted call is repeated, and a result of 0 counts as failure,
            // or the loop might never end.
            const ssize_t wrote = ::write(fd_, data, size);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                // Set before the throw, so that later writes return at once.
                failed_ = true;
                const char* reason = wrote < 0 ? std::strerror(errno) : "nothing was written";
                std::string message = std::string("cannot write standard output: ") + reason;
                const host::CommittedOutputs written = host::committed_outputs();
                if (written.count == 1) {
                    message += "; '" + written.last + "' was already written";
                } else if (written.count > 1) {
                    message += "; " + std::to_string(written.count) +
                               " output files were already written, the last '" + written.last +
                               "'";
                }
                throw ToolError(message);
            }
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
        }
    }

    int fd_;
    bool failed_ = false;
    char buffer_[1 << 16];
};

std::string& name_storage() {
    static std::string name = "speclight";
    return name;
}

}  // namespace

void install_checked_standard_output() {
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF) {
        // open returns the lowest free descriptor, which is 1 itself when 0 is in use; only
        // otherwise is dup2 needed.
        const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (placeholder >= 0 && placeholder != STDOUT_FILENO) {
            ::dup2(placeholder, STDOUT_FILENO);
            ::close(placeholder);
        }
    }
    // Never freed: std::cout is flushed once more after every static object is gone.
    static CheckedOutputBuffer* const buffer = new CheckedOutputBuffer(STDOUT_FILENO);
    std::cout.rdbuf(buffer);
    // A throw from the buffer leaves the writing statement with the buffer's own error.
    std::cout.exceptions(std::ios::badbit);
}

void flush_standard_output() {
    std::cout.flush();
}

void set_command_name(const std::string& name) {
    name_storage() = name;
}

const std::string& command_name() {
    return name_storage();
}

void warn(const std::string& message) {
    std::cerr << command_name() << ": warning: " << message << '\n';
}

void report_error(const std::string& message) {
    // No write after this may throw: the program is on its way out, and std::cout is
    // flushed once more when it ends (what is left of a failed standard output is dropped).
    std::cout.exceptions(std::ios::goodbit);
    // Drops the error state after exceptions are switched off.
    std::cout.clear();
    std::cerr << command_name() << ": error: " << message << '\n';
}

void exit_with_status(int status, int output_failed) {
    try {
        flush_standard_output();
    } catch (const ToolError& error) {
        // The failed flush overrides the status the caller asked for.
        report_error(error.what());
        status = output_failed;
    }
    std::cerr.flush();
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace speclight::cli
