/*
 * Resolves the data folder afresh on each call from two process-wide settings, the environment and
 * two compile-time paths, taking the first source that applies. File lookups join a relative name
 * to that folder and test that it can be read, so a missing file fails here with an account of the
 * search rather than later in a reader. The setters affect only lookups made after them.
 */
#include "common/data_paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/tool_error.h"

namespace speclight::host {
namespace {

std::string& data_dir_override() {
    static std::string dir;
    return dir;
}

bool& beside_program() {
    static bool look = false;
    return look;
}

std::string data_dir_from_environment() {
    const char* const value = std::getenv("SPECLIGHT_DATA_DIR");
    // An unset variable and an empty one look the same to callers, and both fall through to the
    // next source.
    return value != nullptr ? value : "";
}

// SPECLIGHT_INSTALLED_DATA_DIR is the installed data folder relative to the installed
// program's folder (../share/speclight/data): the kernel's name of the running program
// finds it wherever the prefix has been copied or moved to. Empty when the program's
// location is unknown.
std::string installed_data_dir() {
    if (!beside_program()) return "";
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return "";
    // Only the text of the path is normalized: /opt/x/bin/speclight with ../share/speclight/data
    // gives /opt/x/share/speclight/data.
    return (program.parent_path() / SPECLIGHT_INSTALLED_DATA_DIR).lexically_normal().string();
}

// The error_code overload keeps a failed lookup from throwing; it counts as no folder.
bool is_folder(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// Where data_dir() looked, for a message about a data file it could not read.
std::string where_data_was_looked_for() {
    // Tests the sources in the same order as data_dir(); change both together, or the message will
    // name the wrong folder.
    if (!data_dir_override().empty()) {
        return "the data folder is '" + data_dir_override() +
               "', as --data-dir (or the Python package, for its own) set it";
    }
    const std::string from_environment = data_dir_from_environment();
    if (!from_environment.empty()) {
        return "the data folder is $SPECLIGHT_DATA_DIR, '" + from_environment + "'";
    }
    const std::string installed = installed_data_dir();
    std::string looked_in;
    if (!installed.empty()) looked_in = "'" + installed + "' (beside the program), then ";
    return "the data folder was looked for in " + looked_in + "'" + SPECLIGHT_DEFAULT_DATA_DIR +
           "' (the source tree's); name it with --data-dir DIR or $SPECLIGHT_DATA_DIR";
}

}  // namespace

void set_data_dir(const std::string& dir) {
    data_dir_override() = dir;
}

void look_for_data_beside_program(bool look) {
    beside_program() = look;
}

std::string data_dir() {
    if (!data_dir_override().empty()) return data_dir_override();
    const std::string from_environment = data_dir_from_environment();
    if (!from_environment.empty()) return from_environment;
    const std::string installed = installed_data_dir();
    // Only this candidate must exist to be chosen. An override or environment value is returned
    // unchecked, so a mistyped one is reported by data_file() instead of being silently passed
    // over.
    if (is_folder(installed)) return installed;
    return SPECLIGHT_DEFAULT_DATA_DIR;
}

std::string data_file(const std::string& relative) {
    const std::string path = data_dir() + "/" + relative;
    if (::access(path.c_str(), R_OK) != 0) {
        // Saved first, because building the message may change errno.
        const int why = errno;
        throw ToolError("cannot read the data file '" + path + "': " + std::strerror(why) + "; " +
                        where_data_was_looked_for());
    }
    return path;
}

std::string default_sensor_model_path() {
    return data_file("sensor/as7341_responsivity.csv");
}

}  // namespace speclight::host
