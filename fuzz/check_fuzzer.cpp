// Fuzz target: `speclight check`. The bytes become a calibration file, as for the loader
// target; the checker's verdict must be the loader's: the same result code, faults exactly
// when the loader refuses the file, a fault that "aborts the load" exactly when the loader
// takes its abort path (and drops the record's masks), and the same number of masks. The
// checker reading the same bytes from memory must say the same as reading the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "calibration/check.h"
#include "fuzz_support.h"
#include "speclight.h"

using speclight::fuzz::require;
using speclight::host::CheckFinding;
using speclight::host::CheckReport;
using speclight::host::CheckVerdict;

namespace {

// What a load into a record that holds an earlier block tells about the loader's road.
enum class Road { kEarlyReturn, kAbort, kCompleted };

bool aborts(const CheckReport& report) {
    for (const CheckFinding& fault : report.faults) {
        if (fault.aborts_load) return true;
    }
    return false;
}

bool same_findings(const std::vector<CheckFinding>& a, const std::vector<CheckFinding>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].element != b[i].element || a[i].item != b[i].item || a[i].line != b[i].line ||
            a[i].reason != b[i].reason || a[i].aborts_load != b[i].aborts_load) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    speclight::fuzz::discard_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& path = speclight::fuzz::calibration_path("check");
    speclight::fuzz::write_file(path, data, size);

    // The record holds a block from an "earlier load": an early return keeps it, the abort
    // path releases it, a completed load replaces it.
    auto record = std::make_unique<spec_param_from_xml_t>();
    std::memset(record.get(), 0, sizeof *record);
    spec_param_from_xml_t& p = *record;
    auto* earlier =
        static_cast<spec_light_source_mask_t*>(std::calloc(1, sizeof(spec_light_source_mask_t)));
    p.masks = earlier;
    p.mask_count = 0xA5A5A5A5u;
    const int32_t loaded = spec_param_load_from_xml(
        path.c_str(), p.channel_config, p.white_balance_data, p.calibration_matrix,
        p.spec_value_scaling, p.x_talk_nir_clear_to_fx, p.lux_corr_coeff, &p.a_gain,
        &p.flicker_sample_rate, &p.masks, &p.mask_count);
    const Road road = p.masks == earlier && p.mask_count == 0xA5A5A5A5u ? Road::kEarlyReturn
                      : p.masks == nullptr && p.mask_count == 0         ? Road::kAbort
                                                                        : Road::kCompleted;
    if (road == Road::kEarlyReturn) {
        std::free(earlier);
        p.masks = nullptr;
    }

    const CheckReport report = speclight::host::check_calibration_file(path);
    require(report.loader_result() == loaded, "check disagrees with the loader",
            report.loader_result());
    require(report.faults.empty() == (report.verdict == CheckVerdict::kLoads),
            "faults and verdict disagree");
    require((report.verdict == CheckVerdict::kLoads) == (loaded == SPEC_OK),
            "verdict disagrees with the loader", static_cast<long>(report.verdict));
    require(aborts(report) == (road == Road::kAbort), "check misjudges the abort path",
            static_cast<long>(road));
    if (report.verdict == CheckVerdict::kUnreadable) {
        require(road == Road::kEarlyReturn, "unreadable, but the loader read it");
    }
    if (road == Road::kCompleted) {
        require(report.mask_count == p.mask_count, "check counts other masks",
                static_cast<long>(report.mask_count));
    }

    const CheckReport from_text = speclight::host::check_calibration_text(
        std::string(reinterpret_cast<const char*>(data), size));
    require(from_text.verdict == report.verdict, "text and file checks disagree");
    require(same_findings(from_text.faults, report.faults), "text and file faults differ");
    require(same_findings(from_text.warnings, report.warnings), "text and file warnings differ");
    for (const CheckFinding& finding : report.faults) {
        require(!speclight::host::describe(finding).empty(), "fault without a description");
    }

    std::free(p.masks);
    return 0;
}
