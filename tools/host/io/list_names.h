// The name column of light lists, training sets and mask lists: a name that is used for
// file names and in a calibration, so it must be plain and unique in its file.
#ifndef SPECLIGHT_HOST_LIST_NAMES_H
#define SPECLIGHT_HOST_LIST_NAMES_H

#include <set>
#include <string>

#include "io/csv_table.h"

namespace speclight::host {

// What a list's names are for. A light list's name becomes its spectrum's file name
// (make-training's spectra/NAME.csv); a training set or mask list names its files in its
// own spectrum column, so its names are labels only.
enum class NameUse { kFileName, kLabel };

// Throws ToolError naming the field when the row's name is empty, holds anything but
// letters, digits, '_', '-' and '.', or is in `seen` already; a name that becomes a file
// name also may not begin with '.' (a hidden file; "." and ".." are folders) and is
// compared without regard to case (two names one file where case is ignored, as on a
// laptop a set is copied to). Else adds it to `seen`.
void check_list_name(const CsvTable& table, const CsvRow& row, std::size_t column,
                     std::set<std::string>& seen, NameUse use);

// `name` in lower case: how names that become file names are compared.
std::string folded_name(const std::string& name);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_LIST_NAMES_H
