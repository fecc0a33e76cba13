// A set of output files that belong together (a training set: its spectra, masks.csv and
// training.csv) written as one: the old set or the new one, never a mix of the two.
#ifndef SPECLIGHT_HOST_OUTPUT_SET_H
#define SPECLIGHT_HOST_OUTPUT_SET_H

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/interrupt_cleanup.h"
#include "common/output_file.h"

namespace speclight::host {

// The folders a command creates, removed again unless it completes: a failed run into a
// new folder leaves nothing behind, and an interrupted one neither (they are armed for
// interrupt_cleanup, after the temporaries made in them).
class CreatedFolders {
  public:
    CreatedFolders() = default;
    CreatedFolders(const CreatedFolders&) = delete;
    CreatedFolders& operator=(const CreatedFolders&) = delete;
    ~CreatedFolders();
    // Creates the folder and its parents, noting each one it creates. Throws ToolError.
    void make_directory(const std::string& path);
    // The run completed: the folders stay.
    void keep();

  private:
    std::vector<std::filesystem::path> paths_;
    std::vector<std::unique_ptr<PendingRemoval>> pending_;
    bool kept_ = false;
};

// The files of a set in `folder`, each written whole beside its target (OutputFile: links
// followed, an existing file's mode kept, a device written in place) and renamed over it
// only when every one of them is written: a failure while writing (a full disk, an
// unwritable target) replaces nothing.
class OutputSet {
  public:
    // `notice` is told, for the caller to print, when the commit waits for another run
    // committing into the folder (the command would otherwise seem to hang), and when the
    // folder cannot be locked at all (then the set is committed unlocked).
    explicit OutputSet(std::string folder, std::function<void(const std::string&)> notice = {})
        : folder_(std::move(folder)), notice_(std::move(notice)) {}
    // Throws ToolError when the file cannot be written.
    void write(const std::string& path, const std::string& content);
    // Renames every file over its target, in the order written (so that the file written
    // last, which names the others, names only files in place). An interruption waits
    // until every rename is done, and so does another run committing a set into the same
    // folder (an exclusive lock on the folder): two runs at once leave one whole set, the
    // later one's, never one's training.csv beside the other's masks.csv.
    void commit();

  private:
    std::string folder_;
    std::function<void(const std::string&)> notice_;
    std::vector<std::unique_ptr<OutputFile>> files_;
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_OUTPUT_SET_H
