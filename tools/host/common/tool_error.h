// The one error type of the host tool: a message for the user, already worded. The
// command line prints it after "speclight SUBCOMMAND: error: " and exits with 1 (its exit
// codes are in tools/speclight/exit_codes.h).
#ifndef SPECLIGHT_HOST_TOOL_ERROR_H
#define SPECLIGHT_HOST_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace speclight::host {

class ToolError : public std::runtime_error {
  public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_TOOL_ERROR_H
