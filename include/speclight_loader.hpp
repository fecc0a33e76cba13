// speclight — the calibration loader's two list helpers (C++ only).
//
// They take a tinyxml2 element or return a list of strings, so they cannot have C
// linkage; everything else of the library is declared in speclight.h.
#ifndef SPECLIGHT_LOADER_HPP
#define SPECLIGHT_LOADER_HPP

#include <cstdint>
#include <stdexcept>  // what get_float_array_from_elem throws
#include <string>
#include <vector>

#include "speclight.h"

namespace tinyxml2 {
class XMLElement;
}

// Reads the comma-separated numbers of the first child `name` of `parent` into
// dest[0 .. min(count, items) - 1], each through single precision. Returns 0 when the
// child has exactly `count` items, SPEC_ERR_PARAM when parent, name or dest is null
// (nothing read), SPEC_ERR_CONFIG when the child is absent or the count differs. An item
// that is not a number throws std::invalid_argument / std::out_of_range to the caller.
SPEC_API int32_t get_float_array_from_elem(const tinyxml2::XMLElement* parent, const char* name,
                                           double* dest, int32_t count);

// Splits `text` at every comma: n commas give n + 1 items, spaces and line breaks kept;
// the empty text gives one empty item. Throws std::bad_alloc on memory exhaustion.
SPEC_API std::vector<std::string> get_string_array(std::string text);

#endif  // SPECLIGHT_LOADER_HPP
