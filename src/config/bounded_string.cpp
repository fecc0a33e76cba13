/*
 * Both functions measure with strnlen, bounded by the space available, then test fit and overlap
 * before one memcpy moves the text with its terminator. A failed check writes at most one NUL at
 * the destination's front.
 */
#include "config/bounded_string.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace speclight::config {
namespace {

// Larger capacities are taken for a negative size converted to size_t.
constexpr std::size_t kMaxCapacity = SIZE_MAX >> 1;

// Half-open ranges: buffers that merely touch do not overlap. Integers are compared because
// ordering pointers into unrelated arrays is unspecified.
bool overlaps(const char* a, std::size_t a_bytes, const char* b, std::size_t b_bytes) {
    const auto a_begin = reinterpret_cast<std::uintptr_t>(a);
    const auto b_begin = reinterpret_cast<std::uintptr_t>(b);
    return a_begin < b_begin + b_bytes && b_begin < a_begin + a_bytes;
}

}  // namespace

int strcpy_s(char* destination, std::size_t capacity, const char* source) {
    if (destination == nullptr || capacity == 0 || capacity > kMaxCapacity) return EINVAL;
    if (source == nullptr) {
        destination[0] = '\0';
        return EINVAL;
    }
    const std::size_t length = strnlen(source, capacity);
    if (length >= capacity) {
        destination[0] = '\0';
        return ERANGE;
    }
    // Copying a string onto itself ends here too, and clearing the destination then empties the
    // source.
    if (overlaps(destination, length + 1, source, length + 1)) {
        destination[0] = '\0';
        return EINVAL;
    }
    std::memcpy(destination, source, length + 1);
    return 0;
}

int strcat_s(char* destination, std::size_t capacity, const char* source) {
    if (destination == nullptr || capacity == 0 || capacity > kMaxCapacity) return EINVAL;
    if (source == nullptr) {
        destination[0] = '\0';
        return EINVAL;
    }
    const std::size_t used = strnlen(destination, capacity);
    if (used == capacity) {  // no terminator inside the buffer
        destination[0] = '\0';
        return EINVAL;
    }
    // Room includes the terminator: capacity 8 with 5 used gives 3, so at most 2 characters fit.
    const std::size_t room = capacity - used;
    const std::size_t length = strnlen(source, room);
    if (length >= room) {
        destination[0] = '\0';
        return ERANGE;
    }
    // Measured from the destination's front, so appending a string to itself is refused.
    if (overlaps(destination, used + length + 1, source, length + 1)) {
        destination[0] = '\0';
        return EINVAL;
    }
    std::memcpy(destination + used, source, length + 1);
    return 0;
}

}  // namespace speclight::config
