#include "common/output_set.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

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
    for (auto& file : files_) file->commit();
}

}  // namespace speclight::host
