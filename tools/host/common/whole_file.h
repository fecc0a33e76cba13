// Output files that appear whole or not at all: the text goes to a temporary file beside
// the target (same folder, so the rename cannot cross file systems), is checked, and is
// renamed over the target only then. A reader never sees a half-written file, and a
// failed run leaves the previous file as it was.
#ifndef SPECLIGHT_HOST_WHOLE_FILE_H
#define SPECLIGHT_HOST_WHOLE_FILE_H

#include <functional>
#include <string>

namespace speclight::host {

// Writes `text` to `path`. `check`, when given, is called with the temporary file's path
// before the rename and may throw to refuse it. Throws ToolError naming the file when it
// cannot be written or renamed; the temporary file is removed on every failure.
void write_file_whole(const std::string& path, const std::string& text,
                      const std::function<void(const std::string&)>& check = {});

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_WHOLE_FILE_H
