// Bounds-checked string copy and append for building paths in fixed buffers.
//
// The usual bounds-checked contract: 0 on success; a non-zero errno value when the
// arguments are unusable (EINVAL) or the result would not fit with its terminator
// (ERANGE). On failure the destination, when there is one, is left as the empty string,
// so it is always a terminated string afterwards.
#ifndef SPECLIGHT_CONFIG_BOUNDED_STRING_H
#define SPECLIGHT_CONFIG_BOUNDED_STRING_H

#include <cstddef>

namespace speclight::config {

// Copies `source` into `destination`, which holds `capacity` bytes.
int strcpy_s(char* destination, std::size_t capacity, const char* source);

// Appends `source` to the terminated string in `destination`, which holds `capacity` bytes.
int strcat_s(char* destination, std::size_t capacity, const char* source);

}  // namespace speclight::config

#endif  // SPECLIGHT_CONFIG_BOUNDED_STRING_H
