/*
 * Works out the data folder anew on each call, so a set_data_dir applies to the paths built after
 * it.
 */
#include "common/data_paths.h"

#include <cstdlib>

namespace speclight::host {
namespace {

std::string& data_dir_override() {
    static std::string dir;
    return dir;
}

}  // namespace

void set_data_dir(const std::string& dir) {
    data_dir_override() = dir;
}

std::string data_dir() {
    if (!data_dir_override().empty()) return data_dir_override();
    const char* const from_environment = std::getenv("SPECLIGHT_DATA_DIR");
    // A variable set to nothing counts as unset; an empty folder would make data_file build paths
    // from the filesystem root.
    if (from_environment != nullptr && *from_environment != '\0') return from_environment;
    return SPECLIGHT_DEFAULT_DATA_DIR;
}

std::string data_file(const std::string& relative) {
    return data_dir() + "/" + relative;
}

std::string default_sensor_model_path() {
    return data_file("sensor/as7341_responsivity.csv");
}

}  // namespace speclight::host
