// The two list helpers of the calibration loader: splitting a text at commas, and reading
// a child element's comma-separated numbers into an array.
#include <tinyxml2.h>

#include <cstddef>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config/element_text.h"
#include "config/number_conversion.h"
#include "speclight.h"
#include "speclight_loader.hpp"

std::vector<std::string> get_string_array(std::string text) {
    // Every comma ends an item, and the end of the text ends the last one, so n commas
    // give n + 1 items and an empty text gives one empty item.
    std::vector<std::string> items;
    std::istringstream stream(text);
    std::string item;
    while (stream.good()) {
        std::getline(stream, item, ',');
        items.push_back(item);
    }
    return items;
}

int32_t get_float_array_from_elem(const tinyxml2::XMLElement* parent, const char* name,
                                  double* dest, int32_t count) {
    if (parent == nullptr || name == nullptr || dest == nullptr) return SPEC_ERR_PARAM;
    const tinyxml2::XMLElement* element = parent->FirstChildElement(name);
    if (element == nullptr) return SPEC_ERR_CONFIG;

    // The items are read in place, in one pass: a comma ends each number, so no string is
    // built per item. n commas make n + 1 items, as get_string_array() splits them.
    const char* item = speclight::config::element_text_chars(element);
    int64_t item_count = 1;
    // A list of the wrong length still stores what it has (up to `count`). A conversion
    // failure throws past the rest: the loader aborts on it.
    for (int64_t i = 0; i < count; ++i) {
        const char* number_end = item;
        dest[i] = static_cast<double>(speclight::config::read_list_number(item, &number_end));
        const char* comma = *number_end == ',' ? number_end : std::strchr(number_end, ',');
        if (comma == nullptr) break;
        ++item_count;
        item = comma + 1;
    }
    if (item_count > count) {  // the items beyond `count` are only counted
        for (const char* c = std::strchr(item, ','); c != nullptr; c = std::strchr(c + 1, ',')) {
            ++item_count;
        }
    }
    const int32_t outcome = item_count == count ? SPEC_OK : SPEC_ERR_CONFIG;
    return outcome;
}
