// The one error type of the host tool: a message for the user, already worded. main()
// prints it after the subcommand's name and exits with kExitDataError.
#ifndef SPECLIGHT_HOST_TOOL_ERROR_H
#define SPECLIGHT_HOST_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace speclight::host {

// Exit status of the tool: success, a fault in an input file or the environment (a file
// that cannot be read or written, a value out of range), a command line that does not parse.
constexpr int kExitOk = 0;
constexpr int kExitDataError = 1;
constexpr int kExitUsageError = 2;

class ToolError : public std::runtime_error {
  public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace speclight::host

#endif  // SPECLIGHT_HOST_TOOL_ERROR_H
