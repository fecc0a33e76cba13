/*
 * Turns a lot folder into a table of errors per unit and over the whole lot. The folder is first
 * read into a sorted list of units, which is then evaluated with each unit's own calibration, the
 * golden one, or both. The evaluation records which of the two were used, and the table prints
 * rows only for those. Faults in the folder or a missing calibration end the run with a ToolError.
 */
#include "calibration/lot.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {
namespace {

// The cells must stay in the order of the headings that lot_text writes. The sample count is the
// number of evaluations, however many of them each summary draws on.
std::string figures(const std::vector<SampleEvaluation>& evaluations) {
    const ErrorSummary cct = summarise(cct_errors(evaluations));
    const ErrorSummary lux = summarise(lux_errors(evaluations));
    const ErrorSummary shape = summarise(shape_errors(evaluations));
    const ErrorSummary duv_prime = summarise(delta_uv_primes(evaluations));
    TextStream out;
    const auto cell = [&out](const std::string& text, std::size_t width) {
        // Right-aligned, and never run into the figure before it.
        out << std::string(text.size() < width ? width - text.size() : 1, ' ') << text;
    };
    // "-" for a unit whose samples have no such truth (or no source, for the spectral ones).
    cell(figure_text(cct, &ErrorSummary::median_abs, 2), 8);
    cell(figure_text(cct, &ErrorSummary::p95_abs, 2), 8);
    cell(figure_text(lux, &ErrorSummary::median_abs, 2), 8);
    cell(figure_text(lux, &ErrorSummary::p95_abs, 2), 8);
    out << "  ";
    cell(std::to_string(evaluations.size()), 7);
    cell(figure_text(shape, &ErrorSummary::median_abs, 2), 11);
    cell(figure_text(duv_prime, &ErrorSummary::median_abs, 4), 11);
    return out.str();
}

// Widths count bytes. A text that fills its width still gets one space, so columns may shift but
// never fuse: "golden" in 13 gets seven spaces.
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
}

}  // namespace

std::vector<LotUnit> read_lot(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(dir, error)) throw ToolError("the lot '" + dir + "' is not a folder");
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        // Hidden folders (".git", an editor's) are no units, nor the folders Windows makes
        // at a drive's root (a lot on a USB stick).
        const std::string name = entry.path().filename().string();
        // Lower case lets the two Windows names match however they are capitalised.
        const std::string lower = ascii_lower(name);
        const bool windows_own = lower == "system volume information" || lower == "$recycle.bin";
        if (entry.is_directory() && name.front() != '.' && !windows_own) names.push_back(name);
    }
    // A folder that cannot be opened gives an end iterator, so the loop above runs zero times.
    // Without this check that would be reported as a lot with no units.
    if (error) throw ToolError("cannot read the lot folder '" + dir + "': " + error.message());
    // Directory iteration has no guaranteed order. The sort is by bytes, so "unit_10" comes before
    // "unit_2".
    std::sort(names.begin(), names.end());
    std::vector<LotUnit> units;
    for (const std::string& name : names) {
        LotUnit unit;
        unit.name = name;
        unit.samples_path = dir + "/" + name + "/samples.csv";
        if (!fs::is_regular_file(unit.samples_path, error)) {
            throw ToolError("lot unit '" + name + "' has no samples.csv (" + unit.samples_path +
                            ")");
        }
        // No calibration.xml: the unit is evaluated with the golden file. One that is there
        // but no file (a link to nothing, a folder) is a fault, not a unit without its own.
        const std::string calibration = dir + "/" + name + "/calibration.xml";
        // is_regular_file and exists both follow links and are false for a link to nothing. Only
        // symlink_status looks at the link itself, which is why it is asked as well.
        if (fs::is_regular_file(calibration, error)) {
            unit.calibration_path = calibration;
        } else if (fs::is_symlink(fs::symlink_status(calibration, error)) ||
                   fs::exists(calibration, error)) {
            throw ToolError("lot unit '" + name + "': " + calibration +
                            " is not a readable file (a link to nothing, or a folder)");
        }
        units.push_back(std::move(unit));
    }
    if (units.empty()) {
        throw ToolError("the lot '" + dir +
                        "' holds no unit folders (one per unit, each with "
                        "samples.csv and calibration.xml)");
    }
    return units;
}

LotEvaluation evaluate_lot(const std::vector<LotUnit>& units, const std::string& golden_path,
                           int atime, int astep, const std::string& golden_name) {
    LotEvaluation lot;
    std::optional<LoadedCalibration> golden;
    // Loaded once, before the first unit, and reused for all of them.
    if (!golden_path.empty()) golden.emplace(LoadedCalibration::load(golden_path));
    lot.has_golden = golden.has_value();
    lot.has_own = std::any_of(units.begin(), units.end(),
                              [](const LotUnit& u) { return !u.calibration_path.empty(); });
    for (const LotUnit& unit : units) {
        // One unit with its own calibration obliges every unit to have one. Otherwise the lot's
        // "own" row would cover fewer units than its "golden" row.
        if (lot.has_own && unit.calibration_path.empty()) {
            throw ToolError("lot unit '" + unit.name +
                            "' has no calibration.xml, but other units have theirs");
        }
        if (!lot.has_own && !golden) {
            throw ToolError("lot unit '" + unit.name + "' has no calibration.xml; give " +
                            golden_name + " to evaluate the lot with the golden calibration");
        }
        UnitEvaluation e;
        e.name = unit.name;
        if (lot.has_own) {
            // Lives for this unit only, so at most one unit's calibration is held beside the
            // golden one.
            LoadedCalibration own = LoadedCalibration::load(unit.calibration_path);
            e.own = evaluate_samples(own, read_samples_for(own, unit.samples_path),
                                     unit.samples_path, atime, astep, lot.skipped);
        }
        if (golden) {
            // The samples are read again because the reader takes the calibration they are meant
            // for. Both passes share one skipped list.
            e.golden = evaluate_samples(*golden, read_samples_for(*golden, unit.samples_path),
                                        unit.samples_path, atime, astep, lot.skipped);
        }
        lot.units.push_back(std::move(e));
    }
    return lot;
}

std::vector<SampleEvaluation> pooled(const LotEvaluation& lot, bool own) {
    std::vector<SampleEvaluation> all;
    for (const UnitEvaluation& unit : lot.units) {
        // Each evaluation is taken by value because its name is changed; the lot keeps the plain
        // names.
        for (SampleEvaluation e : own ? unit.own : unit.golden) {
            e.sample.name = unit.name + "/" + e.sample.name;
            all.push_back(std::move(e));
        }
    }
    return all;
}

std::string lot_text(const LotEvaluation& lot) {
    std::size_t width = 4;
    for (const UnitEvaluation& unit : lot.units) width = std::max(width, unit.name.size() + 2);
    // The lot's own label takes 12 bytes plus the digits of the unit count, so 16 leaves it a
    // space up to 999 units. A longer unit name widens the column: 20 bytes give 22.
    width = std::max<std::size_t>(width, 16);
    TextStream out;
    out << padded("unit", width) << padded("calibration", 13)
        << "CCT med  CCT p95 lux med  lux p95  samples  shape med  Δu′v′ med   (|error|, %; "
           "Δu′v′ itself)\n";
    const auto row = [&](const std::string& name, const char* which,
                         const std::vector<SampleEvaluation>& evaluations) {
        out << padded(name, width) << padded(which, 13) << figures(evaluations) << "\n";
    };
    for (const UnitEvaluation& unit : lot.units) {
        if (lot.has_own) row(unit.name, "own", unit.own);
        if (lot.has_golden) row(unit.name, "golden", unit.golden);
    }
    const std::string name = "lot (" + std::to_string(lot.units.size()) + " units)";
    // The lot's figures are taken over all samples together, not averaged from the units' rows, so
    // a unit with more samples weighs more.
    if (lot.has_own) row(name, "own", pooled(lot, true));
    if (lot.has_golden) row(name, "golden", pooled(lot, false));
    return out.str();
}

}  // namespace speclight::host
