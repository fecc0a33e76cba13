// Finding the device's calibration file from the product name in the device tree.
//
// The path is resolved once per library load and kept in filePath; every problem on the
// way is logged and the default file takes over, so a path is always produced.
#include "config/calibration_path.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/bounded_string.h"
#include "platform/platform.h"
#include "speclight.h"

namespace speclight::config {
namespace {

constexpr const char* AS7341_XML_PATH = "/odm/etc/camera/colorsensor/AS7341_";
constexpr const char* AS7341_XML_PATH_DEFAULT = "/odm/etc/camera/colorsensor/AS7341.xml";
constexpr const char* kDeviceTreeProductName = "/proc/device-tree/product_name_camera/product-name";
constexpr const char* kXmlSuffix = ".xml";
constexpr const char* kFunction = "getParaXmlPath";

// All zero at load; holds a terminated path once getParaXmlPath() has run.
char filePath[FILE_PATH_MAX];

struct Paths {
    const char* product_prefix = AS7341_XML_PATH;
    const char* default_path = AS7341_XML_PATH_DEFAULT;
    const char* device_tree = kDeviceTreeProductName;
};

Paths& paths() {
    static Paths current;
    return current;
}

testing::Locations& test_locations() {
    static testing::Locations storage;
    return storage;
}

void log_step_failure(const char* step, int code) {
    platform::log_print(platform::kLogError, "%s %s failed for %d", kFunction, step, code);
}

// Prefix, product name, ".xml": each step runs whatever the one before returned, and a
// failing step is logged. Returns whether every step succeeded.
bool build_product_path(const char* prefix, const char* deviceName) {
    bool complete = true;
    int code = strcpy_s(filePath, FILE_PATH_MAX, prefix);
    if (code != 0) log_step_failure("strcpy_s(filePath, FILE_PATH_MAX, AS7341_XML_PATH)", code);
    complete = complete && code == 0;
    code = strcat_s(filePath, FILE_PATH_MAX, deviceName);
    if (code != 0) log_step_failure("strcat_s(filePath, FILE_PATH_MAX, deviceName)", code);
    complete = complete && code == 0;
    code = strcat_s(filePath, FILE_PATH_MAX, kXmlSuffix);
    if (code != 0) log_step_failure("strcat_s(filePath, FILE_PATH_MAX, \".xml\")", code);
    return complete && code == 0;
}

bool exists(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0;
}

}  // namespace

const char* calibration_file_path() {
    return filePath;
}

}  // namespace speclight::config

extern "C" void getParaXmlPath(void) {
    using namespace speclight::config;
    namespace platform = speclight::platform;

    // Resolved once per library load: later calls keep the first choice even if the files
    // or the device tree change.
    if (filePath[0] != '\0') return;

    char deviceName[FILE_PATH_MAX];
    std::memset(deviceName, 0, sizeof deviceName);
    const Paths& where = paths();

    std::FILE* file = std::fopen(where.device_tree, "r");
    if (file == nullptr) {
        platform::log_print(platform::kLogError, "%s: failed to read device tree", kFunction);
    } else {
        // Device-tree strings end in a NUL byte, which ends the name; nothing is trimmed,
        // so a line break read before it stays part of the name.
        const bool name_read = std::fgets(deviceName, sizeof deviceName, file) != nullptr;
        std::fclose(file);
        if (!name_read) deviceName[0] = '\0';  // a read error leaves the buffer undefined

        const bool built = build_product_path(where.product_prefix, deviceName);

        // A name with a '/' would lead the path out of the calibration folder: such a
        // name is never used, whatever it points at. Nor is what a failed step leaves in
        // the buffer: a name too long to fit leaves the relative path ".xml", which would
        // pick up whatever file of that name the process's working folder holds.
        const bool name_usable = name_read && std::strchr(deviceName, '/') == nullptr;
        if (name_usable && built && exists(filePath)) return;
        platform::log_print(platform::kLogError, "%s : Product file path %s is null", kFunction,
                            filePath);
    }

    const int code = strcpy_s(filePath, FILE_PATH_MAX, where.default_path);
    if (code != 0) {
        log_step_failure("strcpy_s(filePath, FILE_PATH_MAX, AS7341_XML_PATH_DEFAULT)", code);
    }
}

namespace speclight::config::testing {

Locations device_locations() {
    return Locations{AS7341_XML_PATH, AS7341_XML_PATH_DEFAULT, kDeviceTreeProductName};
}

void set_locations(const Locations& locations) {
    test_locations() = locations;
    Paths& current = paths();
    current.product_prefix = test_locations().product_prefix.c_str();
    current.default_path = test_locations().default_path.c_str();
    current.device_tree = test_locations().device_tree.c_str();
}

void restore_device_locations() {
    paths() = Paths{};
}

void reset_file_path() {
    std::memset(filePath, 0, sizeof filePath);
}

}  // namespace speclight::config::testing
