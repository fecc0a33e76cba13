#include "io/list_names.h"

#include <cctype>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {

void check_list_name(const CsvTable& table, const CsvRow& row, std::size_t column,
                     std::set<std::string>& seen) {
    const std::string& name = table.text(row, column);
    if (name.empty()) throw ToolError(table.where(row, column) + ": the name is empty");
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            throw ToolError(table.where(row, column) + ": name " + quoted_excerpt(name) +
                            " may hold only letters, digits, '_', '-' and '.'");
        }
    }
    // Names become file names: ".x" would be a hidden file ("." and ".." a folder), and two
    // names that differ only in case one file where the set is copied to a file system
    // that ignores case.
    if (name.front() == '.') {
        throw ToolError(table.where(row, column) + ": name '" + name +
                        "' may not begin with '.' (it names a file)");
    }
    std::string folded = name;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!seen.insert(folded).second) {
        throw ToolError(table.where(row, column) + ": name '" + name +
                        "' is used twice (names are compared without case: they name files)");
    }
}

}  // namespace speclight::host
