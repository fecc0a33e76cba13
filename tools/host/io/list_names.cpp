/*
 * Checks one name field of a table row and records it in the caller's set, which carries the names
 * from row to row. File names are stored there in lower case and labels as written, so one set
 * must serve a single NameUse.
 */
#include "io/list_names.h"

#include <cctype>

#include "common/text_util.h"
#include "common/tool_error.h"

namespace speclight::host {

std::string folded_name(const std::string& name) {
    return ascii_lower(name);
}

void check_list_name(const CsvTable& table, const CsvRow& row, std::size_t column,
                     std::set<std::string>& seen, NameUse use) {
    const std::string& name = table.text(row, column);
    if (name.empty()) throw ToolError(table.where(row, column) + ": the name is empty");
    for (const char c : name) {
        // isalnum is undefined for a negative char, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            throw ToolError(table.where(row, column) + ": name " + quoted_excerpt(name) +
                            " may hold only letters, digits, '_', '-' and '.'");
        }
    }
    // As labels "Lamp" and "lamp" both pass; as file names the second is refused.
    if (use == NameUse::kLabel) {
        if (!seen.insert(name).second) {
            throw ToolError(table.where(row, column) + ": name '" + name + "' is used twice");
        }
        return;
    }
    if (name.front() == '.') {
        throw ToolError(table.where(row, column) + ": name '" + name +
                        "' may not begin with '.' (it names a file)");
    }
    if (!seen.insert(folded_name(name)).second) {
        throw ToolError(table.where(row, column) + ": name '" + name +
                        "' is used twice (names are compared without case: they name files)");
    }
}

}  // namespace speclight::host
