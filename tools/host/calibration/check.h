// Checking a calibration file for integrators: what the library's loader returns for it,
// and why. The loader only answers 0 or SPEC_ERR_CONFIG; the check names every fault
// that makes it answer SPEC_ERR_CONFIG (element, list item, line and reason) and warns
// about what loads but is probably a mistake.
//
// The verdict follows the loader's rules exactly: the same tinyxml2 parse, the same
// element lookup, the same comma splitting and the same locale-independent number
// conversion (src/config/). It depends on tinyxml2 and the library only, never throws,
// and is safe on any input, so a fuzzer can compare it with the loader.
#ifndef SPECLIGHT_HOST_CALIBRATION_CHECK_H
#define SPECLIGHT_HOST_CALIBRATION_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace speclight::host {

// A calibration file larger than this is refused before it is parsed, by the checker and
// by every command that loads a calibration: a calibration is about 100 KB, and a parser
// holds a huge file's every list item in memory.
constexpr std::uint64_t kMaxCalibrationFileBytes = 16u * 1024u * 1024u;

struct CheckFinding {
    // Path of the element: "white_balance_data", "light_sources/mask[2]/cct" (masks
    // counted from 1); empty for the document as a whole.
    std::string element;
    int item = 0;  // list item counted from 1; 0 when the finding is about the whole element
    int line = 0;  // line in the file (of the item, where known); 0 when unknown
    std::string reason;
    // For faults: the loader stops at this one and leaves the record without any masks.
    bool aborts_load = false;
};

enum class CheckVerdict {
    kLoads,       // the loader returns 0
    kRefused,     // the loader returns SPEC_ERR_CONFIG; `faults` says why
    kUnreadable,  // the file cannot be read at all (the loader returns SPEC_ERR_CONFIG too),
                  // or memory ran out checking it (no verdict on the file)
};

struct CheckReport {
    CheckVerdict verdict = CheckVerdict::kRefused;
    std::vector<CheckFinding> faults;    // empty exactly when the verdict is kLoads
    std::vector<CheckFinding> warnings;  // loads, but probably not what was meant
    std::string unreadable_reason;       // why the file cannot be read (kUnreadable)
    uint32_t mask_count = 0;             // "mask" elements under "light_sources"

    // What spec_param_load_from_xml returns for the file: 0 or SPEC_ERR_CONFIG.
    int32_t loader_result() const;
};

// The file as the loader reads it. A path that is not a readable regular file, or a file
// larger than kMaxCalibrationFileBytes, gives kUnreadable.
CheckReport check_calibration_file(const std::string& path) noexcept;

// A file of this content.
CheckReport check_calibration_text(const std::string& xml) noexcept;

// "white_balance_data: 11 items, expected 10 — trailing comma?" or
// "channel_config item 4 \" clear\" names no channel (names are case-sensitive)".
std::string describe(const CheckFinding& finding);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_CALIBRATION_CHECK_H
