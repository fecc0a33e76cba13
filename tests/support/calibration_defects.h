// One table of defects of a calibration file, shared by the suites that read such files:
// each defect is an edit of typical_calibration() and what the loader returns for the
// edited file. Each suite keys its own expectations by the defect's name (the loader's
// stored fields, the calibration check's messages).
#ifndef SPECLIGHT_TESTS_SUPPORT_CALIBRATION_DEFECTS_H
#define SPECLIGHT_TESTS_SUPPORT_CALIBRATION_DEFECTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/calibration_writer.h"

namespace speclight::test {

struct CalibrationDefect {
    const char* name;
    void (*edit)(CalibrationDescription&);
    int32_t loader_result;  // spec_param_load_from_xml on the edited file
};

const std::vector<CalibrationDefect>& calibration_defects();

// typical_calibration() with the defect's edit applied.
CalibrationDescription with_defect(const CalibrationDefect& defect);

// The names that `keyed` holds and the table does not, and the table's names that `keyed`
// lacks: a suite's expectations and the table must name the same defects.
struct DefectNameMismatch {
    std::vector<std::string> unknown;
    std::vector<std::string> missing;
};
DefectNameMismatch compare_defect_names(const std::vector<std::string>& keyed);

}  // namespace speclight::test

#endif  // SPECLIGHT_TESTS_SUPPORT_CALIBRATION_DEFECTS_H
