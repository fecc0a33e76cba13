#include "common/output_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "common/tool_error.h"

namespace speclight::host {
namespace {

// An exclusive flock on a folder, released when it goes out of scope; `notice` is told
// before it waits for another holder. A folder that cannot be opened for reading (mode
// 0333) or locked (a file system without flock) is written unlocked, with a notice: the
// lock guards against a second run at once, which the files themselves do not need.
class FolderLock {
  public:
    FolderLock(const std::string& folder, const std::function<void(const std::string&)>& notice) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) {
            unlocked(folder, std::strerror(errno), notice);
            return;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
        if (errno == EWOULDBLOCK) {
            if (notice) {
                notice("another run is writing a set into '" + folder +
                       "': waiting for it to finish");
            }
            int waited = 0;
            do {
                waited = ::flock(fd_, LOCK_EX);
            } while (waited != 0 && errno == EINTR);
            if (waited == 0) return;
            // Another run holds the folder: committing beside it is what the lock is for.
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            throw ToolError("cannot lock the folder '" + folder +
                            "', which another run is writing into: " + std::strerror(error));
        }
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        unlocked(folder, std::strerror(error), notice);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

  private:
    static void unlocked(const std::string& folder, const char* reason,
                         const std::function<void(const std::string&)>& notice) {
        if (notice) {
            notice("cannot lock the folder '" + folder + "' (" + reason +
                   "): a second run into it at once could mix the two sets");
        }
    }
    int fd_ = -1;
};

// A new name beside `target` for its old file while a set is committed:
// ".NAME.old-XXXXXX" (made by mkstemp, so that it is the process's own).
std::string set_aside_name(const std::string& target) {
    const std::string pattern = hidden_name_pattern(target, "old");
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    const int fd = ::mkstemp(text.data());
    if (fd < 0) throw ToolError("cannot write '" + target + "': " + std::strerror(errno));
    ::close(fd);
    return text.data();
}

}  // namespace

CreatedFolders::~CreatedFolders() {
    if (kept_) return;
    std::error_code ignored;
    for (auto path = paths_.rbegin(); path != paths_.rend(); ++path) {
        std::filesystem::remove(*path, ignored);
    }
}

void CreatedFolders::make_directory(const std::string& path) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = path; !p.empty() && !std::filesystem::exists(p);
         p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Made and registered with interruptions held, as OutputFile makes its temporary.
    const HeldInterruptions registering;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) throw ToolError("cannot create the folder '" + path + "': " + error.message());
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        paths_.push_back(*p);
        // Removed on an interruption too, after the temporaries made in it.
        pending_.emplace_back(std::make_unique<PendingRemoval>())
            ->arm(p->string(), PendingRemoval::Kind::kFolder);
    }
}

void CreatedFolders::keep() {
    kept_ = true;
    pending_.clear();
}

void OutputSet::write(const std::string& path, const std::string& content) {
    files_.push_back(std::make_unique<OutputFile>(path));
    files_.back()->write(content);
    files_.back()->finish();  // closed: a large set holds no descriptor per file
}

void OutputSet::commit() {
    const FolderLock one_set_at_a_time(folder_, notice_);
    const HeldInterruptions whole_set;
    // A rename can fail halfway through the set (a file held open on a share, a stick
    // pulled, a target made immutable): each old file is first kept under a second name
    // beside its target, so that the set can be put back as it was. Those names go once
    // every file is in place.
    struct Placed {
        std::string target;
        std::string set_aside;  // the old file, empty where there was none
    };
    std::vector<Placed> placed;
    const auto put_back = [&placed] {
        for (auto at = placed.rbegin(); at != placed.rend(); ++at) {
            if (at->set_aside.empty()) {
                ::unlink(at->target.c_str());
            } else {
                ::rename(at->set_aside.c_str(), at->target.c_str());
            }
        }
    };
    try {
        for (auto& file : files_) {
            Placed entry{file->target_path(), ""};
            struct stat old {};
            if (!file->writes_in_place() && ::lstat(entry.target.c_str(), &old) == 0 &&
                S_ISREG(old.st_mode)) {
                // A second name for the old file keeps the target in place until the new
                // one is renamed over it; a drive without hard links (FAT) moves it aside.
                entry.set_aside = set_aside_name(entry.target);
                ::unlink(entry.set_aside.c_str());
                if (::link(entry.target.c_str(), entry.set_aside.c_str()) != 0 &&
                    ::rename(entry.target.c_str(), entry.set_aside.c_str()) != 0) {
                    const int why = errno;
                    throw ToolError("cannot write '" + entry.target + "': " + std::strerror(why));
                }
            }
            placed.push_back(entry);
            file->commit();
        }
    } catch (...) {
        put_back();
        throw;
    }
    for (const Placed& entry : placed) {
        if (!entry.set_aside.empty()) ::unlink(entry.set_aside.c_str());
    }
}

}  // namespace speclight::host
