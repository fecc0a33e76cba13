// Output files that appear whole or not at all. The content goes to a temporary file in
// the target's folder (".NAME.tmp-XXXXXX"), every write and the close are checked, the
// file is flushed to the disk, and only then renamed over the target. On any failure, and
// when the object goes without commit(), the temporary is removed and an existing target
// keeps its old bytes.
//
// Where the content goes. A symbolic link is followed to the file it names: the link stays
// and that file gets the new content, as the shell's ">" gives it. A target that exists and
// is not a regular file (a device such as /dev/null, a FIFO, a terminal) is written in
// place, with every write and the close checked: renaming over it would replace the device
// node with a file, and a stream cannot appear whole or not at all anyway.
//
// Test hook: in builds with the tests (SPECLIGHT_WRITE_FAULT_INJECTION), the environment
// variable SPECLIGHT_TEST_FAIL_WRITE_AFTER=N makes the writes of this process fail with
// ENOSPC ("No space left on device") once N bytes in all have gone to output files, as a
// full filesystem does; SPECLIGHT_TEST_TERMINATE_AFTER=N makes the process send itself
// SIGTERM at the write that passes N bytes, as a kill halfway through does, and
// SPECLIGHT_TEST_TERMINATE_AT_COMMIT=N once N files are in place (with
// SPECLIGHT_TEST_TERMINATE_SIGNAL=N, signal N instead of SIGTERM);
// SPECLIGHT_TEST_FAIL_AT=fsync, close or rename makes that step of every output file fail
// with EIO ("Input/output error"), and SPECLIGHT_TEST_FAIL_AT=fchmod setting a new file's
// mode fail with EPERM, as a FAT drive refuses it.
#ifndef SPECLIGHT_HOST_OUTPUT_FILE_H
#define SPECLIGHT_HOST_OUTPUT_FILE_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/interrupt_cleanup.h"

namespace speclight::host {

class OutputFile {
  public:
    // Creates the temporary. Throws ToolError ("cannot write 'PATH': REASON").
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws ToolError when the write fails or is short.
    void write(std::string_view data);
    // Where the content is until commit(), for a caller that reads it back first; empty
    // when the target is written in place.
    const std::string& temporary_path() const { return temporary_; }
    bool writes_in_place() const { return in_place_; }
    // The file the temporary is renamed over: the path with its links followed.
    const std::string& target_path() const { return target_; }
    // Flushes the temporary to the disk and closes it, without renaming it yet: a caller
    // with many files writes every one first and renames them only when all are written.
    // Throws ToolError.
    void finish();
    // finish() if not done yet, then renames the temporary over the target. Throws ToolError.
    void commit();

  private:
    [[noreturn]] void fail(const std::string& reason);

    std::string path_;    // as the caller named it, for messages
    std::string target_;  // the file renamed over: path_ with its links followed
    std::string temporary_;
    int fd_ = -1;
    bool finished_ = false;
    bool committed_ = false;
    bool in_place_ = false;
    PendingRemoval pending_;  // the temporary, on an interruption (interrupt_cleanup.h)
};

// The files this process has put in place (OutputFile::commit): a message about a failure
// after them (standard output, full once the file is written) must say that they already
// hold the new content, not leave the user to think the old files are still there.
struct CommittedOutputs {
    std::size_t count = 0;
    std::string last;  // as the caller named it
};
CommittedOutputs committed_outputs();

// The mkstemp pattern of a hidden file beside `target`: ".NAME.KIND-XXXXXX" in its folder
// (KIND "tmp" for a temporary). A name near the file system's limit of 255 bytes gives the
// pattern the name's start: any name serves, unique by its random tail.
std::string hidden_name_pattern(const std::string& target, const std::string& kind);

// Content that is checked and never kept, e.g. before it goes to standard output: a
// temporary named after `name` in $TMPDIR (else /tmp), removed with the object.
OutputFile scratch_output(const std::string& name);

// The whole of `content` as the file `path` (through an OutputFile). `check`, when given,
// is called with the temporary file's path before the rename and may throw to refuse it
// (the target then keeps its old bytes). "-" writes to standard output, after `check` has
// passed on a temporary file that is never kept.
void write_whole_file(const std::string& path, std::string_view content,
                      const std::function<void(const std::string&)>& check = {});

// Whether `path` can be written, found out before a long computation rather than after it:
// a temporary is made beside it and removed again. Throws ToolError as OutputFile does.
// "-" and an existing target that is not a regular file (a FIFO would wait for its reader)
// are not tried.
void probe_output(const std::string& path);

// A file a command reads, with the option that names it, for the check below.
struct NamedInput {
    std::string option;  // "--calibration"
    std::string path;
};

// Throws ToolError when the output `path` (named by `option`) is the same file as one of
// `inputs`, links followed (device and inode): the command would replace a file it reads,
// such as the golden calibration or the samples, with its own result. "-", a path that does
// not exist yet and a target that is not a regular file (/dev/null) pass.
void refuse_output_over_input(const std::string& option, const std::string& path,
                              const std::vector<NamedInput>& inputs);
// The same for many outputs under one option (each input's file looked at once).
void refuse_outputs_over_inputs(const std::string& option, const std::vector<std::string>& paths,
                                const std::vector<NamedInput>& inputs);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_OUTPUT_FILE_H
