/*
 * Builds masks for InitData, owns the arrays it hands back, and computes Planck spectra to fill
 * masks with. PreparedMasks::prepare drops what it held before, and release frees the per-mask
 * arrays before the array that points to them.
 */
#include "support/prepared_masks.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace speclight::test {

namespace {

void copy_text(char* destination, const std::string& text) {
    // A text as long as the field is refused too, since the last byte must stay zero.
    if (text.size() >= SPEC_MASK_TEXT_LEN) throw std::invalid_argument("mask text too long");
    std::memset(destination, 0, SPEC_MASK_TEXT_LEN);
    std::memcpy(destination, text.data(), text.size());
}

}  // namespace

spec_light_source_mask_t make_mask(const std::string& type, const std::string& name, double cct,
                                   const std::vector<double>& spectrum) {
    if (spectrum.size() != SPEC_VISIBLE_LEN) {
        throw std::invalid_argument("make_mask: 401 spectrum values expected");
    }
    spec_light_source_mask_t mask{};
    copy_text(mask.type, type);
    copy_text(mask.name, name);
    mask.cct = cct;
    for (int k = 0; k < SPEC_VISIBLE_LEN; ++k) mask.spectrum[k] = spectrum[k];
    return mask;
}

int32_t PreparedMasks::prepare(const std::vector<spec_light_source_mask_t>& masks) {
    release();
    const auto n = static_cast<uint16_t>(masks.size());
    const int32_t result = InitData(masks.data(), &min, &max, n, &data);
    // On failure the count stays 0 from release().
    if (result == SPEC_OK) count = n;
    return result;
}

void PreparedMasks::release() {
    if (data != nullptr) {
        for (int i = 0; i < count; ++i) std::free(data[i]);
    }
    std::free(data);
    std::free(min);
    std::free(max);
    // Null pointers and a zero count make a second release harmless, such as the destructor's
    // after an explicit call.
    data = nullptr;
    min = nullptr;
    max = nullptr;
    count = 0;
}

std::vector<double> planck_spectrum(double temp_k, int length) {
    constexpr double c2 = 1.4388e-2;  // second radiation constant, m·K
    auto radiance = [temp_k](double nm) {
        const double m = nm * 1e-9;
        // The constant factor of Planck's law is left out: it cancels in the division by at_560,
        // which makes values[180] exactly 1.
        return 1.0 / (std::pow(m, 5.0) * (std::exp(c2 / (m * temp_k)) - 1.0));
    };
    const double at_560 = radiance(560.0);
    std::vector<double> values(static_cast<std::size_t>(length));
    for (int k = 0; k < length; ++k) values[k] = radiance(380.0 + k) / at_560;
    return values;
}

}  // namespace speclight::test
