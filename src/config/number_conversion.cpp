#include "config/number_conversion.h"

#include <locale.h>
#include <stdlib.h>

#include <cerrno>
#include <climits>
#include <new>
#include <stdexcept>

namespace speclight::config {
namespace {

// The "C" locale, made once for the process; glibc and bionic hand out a static object
// for it, so there is nothing to release.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) throw std::bad_alloc();
    return locale;
}

// Keeps errno as the caller left it, as std::stof and std::stoi do.
class ErrnoGuard {
  public:
    ErrnoGuard() : saved_(errno) { errno = 0; }
    ~ErrnoGuard() {
        if (errno == 0) errno = saved_;
    }
    ErrnoGuard(const ErrnoGuard&) = delete;
    ErrnoGuard& operator=(const ErrnoGuard&) = delete;

  private:
    int saved_;
};

}  // namespace

float to_float(const std::string& text) {
    const locale_t locale = c_locale();
    const char* begin = text.c_str();
    char* end = nullptr;
    ErrnoGuard guard;
    const float value = strtof_l(begin, &end, locale);
    if (end == begin) throw std::invalid_argument("stof");
    if (errno == ERANGE) throw std::out_of_range("stof");
    return value;
}

int32_t to_int32(const std::string& text) {
    const locale_t locale = c_locale();
    const char* begin = text.c_str();
    char* end = nullptr;
    ErrnoGuard guard;
    const long value = strtol_l(begin, &end, 10, locale);
    if (end == begin) throw std::invalid_argument("stoi");
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        throw std::out_of_range("stoi");
    }
    return static_cast<int32_t>(value);
}

}  // namespace speclight::config
