#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {
namespace {

std::mutex& committed_mutex() {
    static std::mutex mutex;
    return mutex;
}

CommittedOutputs& committed_storage() {
    static CommittedOutputs committed;
    return committed;
}

#ifdef SPECLIGHT_WRITE_FAULT_INJECTION
// Bytes that may still go to output files before writes fail; -1 without the variable.
int64_t& bytes_before_failure() {
    static int64_t left = [] {
        const char* text = std::getenv("SPECLIGHT_TEST_FAIL_WRITE_AFTER");
        return text != nullptr ? static_cast<int64_t>(std::strtoll(text, nullptr, 10)) : -1;
    }();
    return left;
}

// The signal of the injected interruptions: SPECLIGHT_TEST_TERMINATE_SIGNAL=N, else SIGTERM.
int interruption_signal() {
    static const int signal = [] {
        const char* text = std::getenv("SPECLIGHT_TEST_TERMINATE_SIGNAL");
        return text != nullptr ? static_cast<int>(std::strtol(text, nullptr, 10)) : SIGTERM;
    }();
    return signal;
}

// Bytes that may go to output files before the process sends itself SIGTERM, as a user's
// kill would arrive halfway through; -1 without the variable.
int64_t& bytes_before_interruption() {
    static int64_t left = [] {
        const char* text = std::getenv("SPECLIGHT_TEST_TERMINATE_AFTER");
        return text != nullptr ? static_cast<int64_t>(std::strtoll(text, nullptr, 10)) : -1;
    }();
    return left;
}
#endif

#ifdef SPECLIGHT_WRITE_FAULT_INJECTION
// Whether `step` ("fsync", "close" or "rename") is the one SPECLIGHT_TEST_FAIL_AT names,
// which then fails with EIO, as a disk that fails after the last write does.
bool injected_failure(const char* step, int error = EIO) {
    static const std::string failing_step = [] {
        const char* text = std::getenv("SPECLIGHT_TEST_FAIL_AT");
        return text != nullptr ? std::string(text) : std::string();
    }();
    if (failing_step != step) return false;
    errno = error;
    return true;
}
#endif

// fsync(2), close(2) and rename(2), or the injected failure of one of them (a failed close
// has released the descriptor all the same).
int checked_fsync(int fd) {
#ifdef SPECLIGHT_WRITE_FAULT_INJECTION
    if (injected_failure("fsync")) return -1;
#endif
    return ::fsync(fd);
}

int checked_close(int fd) {
#ifdef SPECLIGHT_WRITE_FAULT_INJECTION
    if (injected_failure("close")) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
#endif
    return ::close(fd);
}

// fchmod(2), or the failure of a file system without Unix modes (a FAT USB stick: EPERM).
int checked_fchmod(int fd, mode_t mode) {
#ifdef SPECLIGHT_WRITE_FAULT_INJECTION
    if (injected_failure("fchmod", EPERM)) return -1;
#endif
    return ::fchmod(fd, mode);
}

int checked_rename(const char* from, const char* to) {
#ifdef SPECLIGHT_WRITE_FAULT_INJECTION
    if (injected_failure("rename")) return -1;
    // The N-th rename of an output fails, as one file of a set held open on a share would.
    static long renames_left = [] {
        const char* text = std::getenv("SPECLIGHT_TEST_FAIL_RENAME_AT");
        return text != nullptr ? std::strtol(text, nullptr, 10) : 0L;
    }();
    if (renames_left > 0 && --renames_left == 0) {
        errno = EIO;
        return -1;
    }
#endif
    return ::rename(from, to);
}

// write(2), or the injected failure: a short write, then ENOSPC.
ssize_t checked_write(int fd, const char* data, std::size_t size) {
#ifdef SPECLIGHT_WRITE_FAULT_INJECTION
    int64_t& until_interruption = bytes_before_interruption();
    if (until_interruption >= 0) {
        until_interruption -= static_cast<int64_t>(size);
        if (until_interruption < 0) std::raise(interruption_signal());
    }
    int64_t& left = bytes_before_failure();
    if (left >= 0) {
        if (left == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (static_cast<int64_t>(size) > left) size = static_cast<std::size_t>(left);
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote > 0) left -= wrote;
        return wrote;
    }
#endif
    return ::write(fd, data, size);
}

// The file that `path` names once every symbolic link on its last component is followed
// (the link's target may not exist yet). Throws ToolError on a loop of links.
std::string followed_links(const std::string& path) {
    std::string target = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status {};
        if (::lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
        std::vector<char> link(static_cast<std::size_t>(PATH_MAX) + 1);
        const ssize_t size = ::readlink(target.c_str(), link.data(), link.size() - 1);
        if (size < 0) throw ToolError("cannot write '" + path + "': " + std::strerror(errno));
        const std::string to(link.data(), static_cast<std::size_t>(size));
        target = !to.empty() && to.front() == '/' ? to : directory_of(target) + "/" + to;
    }
    throw ToolError("cannot write '" + path + "': " + std::strerror(ELOOP));
}

mode_t new_file_mode(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        return status.st_mode & 07777;
    }
    // The mask can be read only by setting it, so it is set and put back at once; a mask of 022
    // gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A file's name as its folder lists it. On a drive that ignores case (FAT or exFAT, a
// share), "Gold.xml" opens "GOLD.xml" and may yet report an inode number of its own
// (through FUSE, or a share that numbers files itself): two spellings of one file would
// not compare as one. The listed spelling has the file's own number. Each folder is
// listed once.
class FolderListings {
  public:
    std::string spelled(const std::string& path) {
        const std::string dir = directory_of(path);
        const std::string name = file_name_of(path);
        auto [listing, fresh] = names_.try_emplace(dir);
        if (fresh) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
                listing->second.insert(entry.path().filename().string());
            }
        }
        if (listing->second.count(name) > 0) return path;
        const std::string lower = ascii_lower(name);
        for (const std::string& listed : listing->second) {
            if (ascii_lower(listed) == lower) return dir + "/" + listed;
        }
        return path;
    }

  private:
    std::map<std::string, std::set<std::string>> names_;
};

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    struct stat status {};
    if (path.empty()) throw ToolError("cannot write '': the file has no name");
    const std::string target = followed_links(path);
    if (::stat(target.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) throw ToolError("cannot write '" + path + "': it is a folder");
        if (!S_ISREG(status.st_mode)) {
            fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) throw ToolError("cannot write '" + path + "': " + std::strerror(errno));
            in_place_ = true;
            return;
        }
    }
    target_ = target;
    const std::string pattern = hidden_name_pattern(target, "tmp");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        // Made and registered with interruptions held: one that arrived between the two
        // would leave a temporary nobody knows of.
        const HeldInterruptions registering;
        fd_ = ::mkstemp(name.data());
        if (fd_ < 0) {
            const int why = errno;
            // FAT and exFAT drives and Windows shares refuse these in a name, with an errno
            // that says nothing of it ("No such file or directory" through FUSE).
            const bool windows_refuses =
                file_name_of(target).find_first_of(":*?\"<>|\\") != std::string::npos &&
                (why == ENOENT || why == EINVAL || why == EPERM || why == EACCES) &&
                ::access(directory_of(target).c_str(), W_OK) == 0;
            throw ToolError("cannot write '" + path + "': " + std::strerror(why) +
                            (windows_refuses ? " (the name holds a character that FAT, exFAT "
                                               "and Windows drives refuse: : * ? \" < > | \\)"
                                             : ""));
        }
        temporary_ = name.data();
        pending_.arm(temporary_, PendingRemoval::Kind::kFile);
    }
    // A file system without Unix modes (FAT or exFAT on a USB stick, some network shares)
    // refuses the change (EPERM) or has no call for it: the file then has the mode the
    // mount gives every file, which is all such a drive can hold.
    const mode_t mode = new_file_mode(target);
    struct stat made {};
    const bool has_mode = ::fstat(fd_, &made) == 0 && (made.st_mode & 07777) == mode;
    if (!has_mode && checked_fchmod(fd_, mode) != 0 && errno != EPERM && errno != ENOSYS &&
        errno != EOPNOTSUPP) {
        fail(std::strerror(errno));
    }
}

OutputFile::~OutputFile() {
    if (committed_) return;
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::fail(const std::string& reason) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    pending_.disarm();
    temporary_.clear();
    throw ToolError("cannot write '" + path_ + "': " + reason);
}

void OutputFile::write(std::string_view data) {
    if (fd_ < 0 || finished_) throw ToolError("cannot write '" + path_ + "': the file is closed");
    while (!data.empty()) {
        const ssize_t wrote = checked_write(fd_, data.data(), data.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) fail(wrote < 0 ? std::strerror(errno) : "nothing was written");
        data.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

void OutputFile::finish() {
    if (finished_) return;
    if (fd_ < 0) throw ToolError("cannot write '" + path_ + "': the file is closed");
    // On the disk before the rename, so that a crash leaves the old file or the new one.
    if (!in_place_ && checked_fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        fail(std::strerror(errno));
    }
    const int closed = checked_close(fd_);
    fd_ = -1;
    if (closed != 0) fail(std::strerror(errno));
    finished_ = true;
}

void OutputFile::commit() {
    if (committed_) throw ToolError("cannot write '" + path_ + "': the file is committed");
    finish();
    if (!in_place_ && checked_rename(temporary_.c_str(), target_.c_str()) != 0) {
        fail(std::strerror(errno));
    }
    pending_.disarm();  // after the rename: an interruption between finds no temporary
    committed_ = true;
    if (!in_place_) {  // a device or FIFO holds nothing afterwards to speak of
        const std::lock_guard<std::mutex> lock(committed_mutex());
        ++committed_storage().count;
        committed_storage().last = path_;
    }
#ifdef SPECLIGHT_WRITE_FAULT_INJECTION
    // The process sends itself SIGTERM once this many files are in place, as a kill in
    // the middle of a set's renames would arrive.
    static const long terminate_at = [] {
        const char* text = std::getenv("SPECLIGHT_TEST_TERMINATE_AT_COMMIT");
        return text != nullptr ? std::strtol(text, nullptr, 10) : -1L;
    }();
    if (terminate_at >= 0 && static_cast<long>(committed_outputs().count) == terminate_at) {
        std::raise(interruption_signal());
    }
#endif
}

CommittedOutputs committed_outputs() {
    const std::lock_guard<std::mutex> lock(committed_mutex());
    return committed_storage();
}

std::string hidden_name_pattern(const std::string& target, const std::string& kind) {
    constexpr std::size_t kNameMax = 255;
    const std::size_t added = kind.size() + std::char_traits<char>::length("..-XXXXXX");
    const std::string name_part = file_name_of(target).substr(0, kNameMax - added);
    return directory_of(target) + "/." + name_part + "." + kind + "-XXXXXX";
}

OutputFile scratch_output(const std::string& name) {
    const char* tmpdir = std::getenv("TMPDIR");
    const bool given = tmpdir != nullptr && *tmpdir != '\0';
    const std::string dir = given ? tmpdir : "/tmp";
    try {
        return OutputFile(dir + "/" + name);
    } catch (const ToolError& error) {
        // The user named no such file: say what it is for and where it comes from.
        throw ToolError(std::string("the scratch copy that is checked before the output goes "
                                    "out cannot be made in ") +
                        (given ? "$TMPDIR '" : "'") + dir + "' (" + error.what() + ")");
    }
}

void write_whole_file(const std::string& path, std::string_view content,
                      const std::function<void(const std::string&)>& check) {
    const bool to_standard_output = path == "-";
    std::optional<OutputFile> file;
    if (!to_standard_output) file.emplace(path);
    // Standard output and a target written in place hold no temporary to read back: the
    // check reads a scratch copy, before anything goes to them.
    const bool streamed = to_standard_output || file->writes_in_place();
    if (check && streamed) {
        // The scratch copy is gone by the end of this block, and a check that throws leaves the
        // real destination without a byte written.
        OutputFile scratch = scratch_output("speclight-output");
        scratch.write(content);
        check(scratch.temporary_path());
    }
    if (to_standard_output) {
        std::cout.write(content.data(), static_cast<std::streamsize>(content.size()));
        std::cout.flush();
        return;
    }
    file->write(content);
    // The content went out through write(2) with no buffer in the object, so the check can already
    // read all of it. If it throws, the destructor removes the temporary.
    if (check && !streamed) check(file->temporary_path());
    file->commit();
}

void probe_output(const std::string& path) {
    struct stat status {};
    if (path == "-" || (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                        !S_ISDIR(status.st_mode))) {
        return;
    }
    OutputFile probe(path);  // removed again without commit()
}

void refuse_output_over_input(const std::string& option, const std::string& path,
                              const std::vector<NamedInput>& inputs) {
    refuse_outputs_over_inputs(option, {path}, inputs);
}

void refuse_outputs_over_inputs(const std::string& option, const std::vector<std::string>& paths,
                                const std::vector<NamedInput>& inputs) {
    // Each input looked at once, however many outputs: a set of thousands of spectra
    // against thousands of file: sources.
    FolderListings listings;
    std::map<std::pair<dev_t, ino_t>, const NamedInput*> files;
    // The file an existing path opens, by its number under the spelling its folder lists.
    const auto identify = [&listings](const std::string& path, struct stat& status) {
        if (::stat(path.c_str(), &status) != 0) return false;
        const std::string spelled = listings.spelled(path);
        return spelled == path || ::stat(spelled.c_str(), &status) == 0;
    };
    for (const NamedInput& input : inputs) {
        struct stat in {};
        if (input.path.empty() || input.path == "-" || !identify(input.path, in)) continue;
        files.emplace(std::make_pair(in.st_dev, in.st_ino), &input);
    }
    for (const std::string& path : paths) {
        struct stat out {};
        if (path == "-" || !identify(path, out) || !S_ISREG(out.st_mode)) continue;
        const auto same = files.find(std::make_pair(out.st_dev, out.st_ino));
        if (same == files.end()) continue;
        const NamedInput& input = *same->second;
        throw ToolError(option + " '" + path + "' is the file that " + input.option + " names ('" +
                        input.path + "'): writing it would replace that input; name another file");
    }
}

}  // namespace speclight::host
