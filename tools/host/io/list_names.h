// The name column of light lists, training sets and mask lists: a name that is used for
// file names and in a calibration, so it must be plain and unique in its file.
#ifndef SPECLIGHT_HOST_LIST_NAMES_H
#define SPECLIGHT_HOST_LIST_NAMES_H

#include <set>
#include <string>

#include "io/csv_table.h"

namespace speclight::host {

// Throws ToolError naming the field when the row's name is empty, holds anything but
// letters, digits, '_', '-' and '.', begins with '.', or is in `seen` already without
// regard to case; else adds it to `seen` (in lower case).
void check_list_name(const CsvTable& table, const CsvRow& row, std::size_t column,
                     std::set<std::string>& seen);

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_LIST_NAMES_H
