// Sets the C library's locale for one test and restores the previous one afterwards.
#ifndef SPECLIGHT_TESTS_SUPPORT_SCOPED_LOCALE_H
#define SPECLIGHT_TESTS_SUPPORT_SCOPED_LOCALE_H

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace speclight::test {

class ScopedLocale {
  public:
    ScopedLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    ~ScopedLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // Switches to the first decimal-comma locale that the system has; false when it has
    // none (scripts/install-test-locale.sh generates de_DE.UTF-8).
    bool use_decimal_comma() {
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_ALL, name) != nullptr &&
                std::localeconv()->decimal_point[0] == ',') {
                return true;
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
        return false;
    }

  private:
    std::string saved_;
};

// CI (CI=true) installs the locale (scripts/install-test-locale.sh): there its absence is a
// fault of the machine's set-up, which the test reports instead of skipping. A run that
// cannot use the host's locales (the arm64 suite under qemu) says so with
// SPECLIGHT_LOCALE_OPTIONAL=1.
inline bool locale_is_required() {
    const char* ci = std::getenv("CI");
    const char* optional = std::getenv("SPECLIGHT_LOCALE_OPTIONAL");
    return ci != nullptr && std::strcmp(ci, "true") == 0 &&
           !(optional != nullptr && std::strcmp(optional, "1") == 0);
}

}  // namespace speclight::test

// Switches `locale` (a ScopedLocale) to a decimal-comma locale, or ends the test: skipped
// where no such locale is installed, failed when CI requires one.
#define SPECLIGHT_USE_DECIMAL_COMMA_OR_SKIP(locale)                                       \
    do {                                                                                  \
        if (!(locale).use_decimal_comma()) {                                              \
            if (speclight::test::locale_is_required()) {                                  \
                GTEST_FAIL() << "CI=true but no decimal-comma locale is installed "       \
                                "(scripts/install-test-locale.sh generates de_DE.UTF-8)"; \
            }                                                                             \
            GTEST_SKIP() << "no decimal-comma locale installed "                          \
                            "(scripts/install-test-locale.sh generates de_DE.UTF-8)";     \
        }                                                                                 \
    } while (0)

#endif  // SPECLIGHT_TESTS_SUPPORT_SCOPED_LOCALE_H
