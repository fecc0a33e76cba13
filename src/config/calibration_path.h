// Where the calibration file lies: the library's path buffer that getParaXmlPath() fills
// once per library load, and the test hooks around it.
#ifndef SPECLIGHT_CONFIG_CALIBRATION_PATH_H
#define SPECLIGHT_CONFIG_CALIBRATION_PATH_H

#include <cstddef>
#include <string>

namespace speclight::config {

// Capacity of the path buffer, terminator included.
constexpr std::size_t FILE_PATH_MAX = 256;

// The path buffer: empty until getParaXmlPath() has run, then the path to load.
const char* calibration_file_path();

}  // namespace speclight::config

// Test hooks: internal to the library (never exported from libspeclight.so).
namespace speclight::config::testing {

// The three files that the path resolution consults.
struct Locations {
    std::string product_prefix;  // product name and ".xml" are appended to it
    std::string default_path;    // used when there is no product file
    std::string device_tree;     // holds the product name
};

// The device's own paths, which the shipped library always uses.
Locations device_locations();
// Consults `locations` instead of the device's paths until restore_device_locations().
void set_locations(const Locations& locations);
void restore_device_locations();
// Empties the path buffer, so that the next getParaXmlPath() resolves again.
void reset_file_path();

}  // namespace speclight::config::testing

#endif  // SPECLIGHT_CONFIG_CALIBRATION_PATH_H
