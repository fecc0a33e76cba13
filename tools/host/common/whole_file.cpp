/*
 * Writes a file by way of a temporary neighbour that is renamed over the target. The order is
 * write, check, rename, so a check that throws leaves the target untouched.
 */
#include "common/whole_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {

void write_file_whole(const std::string& path, const std::string& text,
                      const std::function<void(const std::string&)>& check) {
    // The process id keeps two runs writing the same target from sharing a temporary file.
    const std::string dir = directory_of(path);
    // With process id 42, "out/a.csv" goes through "out/.a.csv.tmp42" and a bare "a.csv" through
    // ".a.csv.tmp42".
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string temp =
        (dir == "." && slash == std::string::npos ? std::string() : dir + "/") + "." + base +
        ".tmp" + std::to_string(::getpid());
    try {
        write_file(temp, text);
        if (check) check(temp);
        if (std::rename(temp.c_str(), path.c_str()) != 0) {
            // Saved first, since building the message may change errno.
            const int error = errno;
            throw ToolError("cannot write '" + path + "': renaming '" + temp +
                            "' failed: " + std::strerror(error));
        }
    } catch (...) {
        std::remove(temp.c_str());
        throw;
    }
}

}  // namespace speclight::host
