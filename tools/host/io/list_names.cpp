/*
 * Checks one name of a list at a time, with the caller keeping the set of names already used for
 * the whole file.
 */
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
        // isalnum is undefined for negative values, which a plain char above 127 can have; hence
        // the cast.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            throw ToolError(table.where(row, column) + ": name " + quoted_excerpt(name) +
                            " may hold only letters, digits, '_', '-' and '.'");
        }
    }
    // insert both tests and records the name, so each row must be checked once only.
    if (!seen.insert(name).second) {
        throw ToolError(table.where(row, column) + ": name '" + name + "' is used twice");
    }
}

}  // namespace speclight::host
