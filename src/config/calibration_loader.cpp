// Loading one calibration file into the fields of the service's parameter record.
//
// Every fault of the file gives SPEC_ERR_CONFIG. Most let the load go on, so that as much
// of the file as can be read is stored; a wrong version, a text that is not a number and
// any exception abort it. Nothing stored is ever rolled back.
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config/channel_names.h"
#include "config/element_text.h"
#include "config/number_conversion.h"
#include "platform/platform.h"
#include "speclight.h"
#include "speclight_loader.hpp"

namespace {

using speclight::config::channel_number;
using speclight::config::element_text;
using speclight::config::to_float;
using speclight::config::to_int32;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

constexpr const char* kSupportedVersion = "0.1";

// At most SPEC_MASK_TEXT_LEN - 1 bytes of the text, the rest of the field NUL bytes.
void copy_mask_text(char* field, const std::string& text) {
    std::strncpy(field, text.c_str(), SPEC_MASK_TEXT_LEN - 1);
    field[SPEC_MASK_TEXT_LEN - 1] = '\0';
}

void check_version(const XMLElement* root) {
    const XMLElement* version = root->FirstChildElement("version");
    if (version == nullptr || element_text(version) != kSupportedVersion) throw SPEC_ERR_CONFIG;
}

// The integer of the root's child `name`; false when the element is absent.
bool read_integer(const XMLElement* root, const char* name, int32_t* value) {
    const XMLElement* element = root->FirstChildElement(name);
    if (element == nullptr) return false;
    *value = to_int32(element_text(element));
    return true;
}

int32_t read_channel_config(const XMLElement* root, int32_t* channel_config) {
    const XMLElement* element = root->FirstChildElement("channel_config");
    if (element == nullptr) return SPEC_ERR_CONFIG;
    // The record always provides the array; a caller without one gets a failed element
    // rather than a write through null.
    if (channel_config == nullptr) return SPEC_ERR_CONFIG;
    const std::vector<std::string> items = get_string_array(element_text(element));
    if (items.size() != SPEC_CHANNEL_COUNT) return SPEC_ERR_CONFIG;

    int32_t result = SPEC_OK;
    for (int i = 0; i < SPEC_CHANNEL_COUNT; ++i) {
        const int32_t number = channel_number(items[static_cast<std::size_t>(i)]);
        if (number < 0) {
            result = SPEC_ERR_CONFIG;  // the entry keeps what it held
        } else {
            channel_config[i] = number;
        }
    }
    return result;
}

int32_t read_mask(const XMLElement* element, spec_light_source_mask_t* mask) {
    int32_t result = SPEC_OK;
    if (const XMLElement* type = element->FirstChildElement("type")) {
        copy_mask_text(mask->type, element_text(type));
    } else {
        result = SPEC_ERR_CONFIG;
    }
    if (const XMLElement* name = element->FirstChildElement("name")) {
        copy_mask_text(mask->name, element_text(name));
    } else {
        result = SPEC_ERR_CONFIG;
    }
    if (const XMLElement* cct = element->FirstChildElement("cct")) {
        mask->cct = static_cast<double>(to_float(element_text(cct)));
    } else {
        result = SPEC_ERR_CONFIG;
    }
    if (get_float_array_from_elem(element, "spectrum", mask->spectrum, SPEC_VISIBLE_LEN) !=
        SPEC_OK) {
        result = SPEC_ERR_CONFIG;
    }
    return result;
}

// The calibration file, closed on every path. tinyxml2's LoadFile(path) would close it
// only when loading returns: when memory runs out inside the load, the exception passes
// its fclose() by and the descriptor stays open for the life of the service.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Loads the document from `path`; false when the file cannot be opened or read, or is not
// well-formed XML.
bool load_document(const char* path, XMLDocument& document) {
    const File file(std::fopen(path, "rb"));
    if (file == nullptr) return false;
    document.LoadFile(file.get());
    return !document.Error();
}

const XMLElement* first_mask(const XMLElement* light_sources) {
    return light_sources->FirstChildElement("mask");
}

const XMLElement* next_mask(const XMLElement* mask) {
    return mask->NextSiblingElement("mask");
}

}  // namespace

extern "C" int32_t spec_param_load_from_xml(const char* path, int32_t* channel_config,
                                            double* white_balance_data, double* calibration_matrix,
                                            double* spec_value_scaling,
                                            double* x_talk_nir_clear_to_fx, double* lux_corr_coeff,
                                            uint8_t* a_gain, int16_t* flicker_sample_rate,
                                            spec_light_source_mask_t** masks,
                                            uint32_t* mask_count) {
    if (path == nullptr || a_gain == nullptr || flicker_sample_rate == nullptr ||
        masks == nullptr || mask_count == nullptr) {
        return SPEC_ERR_PARAM;
    }

    try {
        XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
        if (!load_document(path, document)) return SPEC_ERR_CONFIG;
        const XMLElement* root = document.FirstChildElement("calibration_data");
        if (root == nullptr) return SPEC_ERR_CONFIG;

        int32_t result = SPEC_OK;
        check_version(root);

        // Only the low bits are kept; there is no range test beyond the integer's own.
        int32_t value = 0;
        if (read_integer(root, "a_gain", &value)) {
            *a_gain = static_cast<uint8_t>(value);
        } else {
            result = SPEC_ERR_CONFIG;
        }
        if (read_integer(root, "flicker_sample_rate", &value)) {
            *flicker_sample_rate = static_cast<int16_t>(value);
        } else {
            result = SPEC_ERR_CONFIG;
        }

        if (read_channel_config(root, channel_config) != SPEC_OK) result = SPEC_ERR_CONFIG;

        // Every list is read even after one has failed.
        struct NumberList {
            const char* name;
            double* destination;
            int32_t count;
        };
        const NumberList lists[] = {
            {"white_balance_data", white_balance_data, SPEC_CHANNEL_COUNT},
            {"calibration_matrix", calibration_matrix, SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT},
            {"spec_value_scaling", spec_value_scaling, SPEC_CHANNEL_COUNT},
            {"x_talk_nir_clear_to_fx", x_talk_nir_clear_to_fx, SPEC_CHANNEL_COUNT},
            {"lux_corr_coeff", lux_corr_coeff, 4},
        };
        for (const NumberList& list : lists) {
            if (get_float_array_from_elem(root, list.name, list.destination, list.count) !=
                SPEC_OK) {
                result = SPEC_ERR_CONFIG;
            }
        }

        // Without the element the record keeps the masks it had.
        const XMLElement* light_sources = root->FirstChildElement("light_sources");
        if (light_sources == nullptr) return SPEC_ERR_CONFIG;

        *mask_count = 0;
        for (const XMLElement* m = first_mask(light_sources); m != nullptr; m = next_mask(m)) {
            ++*mask_count;
        }

        // A block from an earlier load into this record goes first, so repeated set-ups
        // do not leak. The new block is zero-filled: a mask element that lacks a text or
        // has a short spectrum leaves empty terminated strings and zeros behind.
        std::free(*masks);
        *masks = nullptr;
        auto* block = static_cast<spec_light_source_mask_t*>(
            speclight::platform::heap_calloc(*mask_count, sizeof(spec_light_source_mask_t)));
        if (block == nullptr && *mask_count != 0) throw std::bad_alloc();
        *masks = block;  // the record's owner releases it from now on

        spec_light_source_mask_t* mask = block;
        for (const XMLElement* m = first_mask(light_sources); m != nullptr; m = next_mask(m)) {
            if (read_mask(m, mask) != SPEC_OK) result = SPEC_ERR_CONFIG;
            ++mask;
        }
        return result;
    } catch (...) {
        // The abort path: the record is left without masks, even those of an earlier
        // load; everything else keeps what was stored before the fault.
        std::free(*masks);
        *masks = nullptr;
        *mask_count = 0;
        return SPEC_ERR_CONFIG;
    }
}
