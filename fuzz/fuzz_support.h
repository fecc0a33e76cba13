// Helpers shared by the fuzz targets: reading typed values from the fuzzer's bytes, the
// oracle's failure report, and the service's prepared mask data with its release.
#ifndef SPECLIGHT_FUZZ_FUZZ_SUPPORT_H
#define SPECLIGHT_FUZZ_FUZZ_SUPPORT_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "speclight.h"

namespace speclight::fuzz {

// Reads little-endian values front to back; past the end every value reads as zero, so
// every input, however short, describes a complete case.
class ByteReader {
  public:
    ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool exhausted() const { return offset_ >= size_; }

    void bytes(void* out, std::size_t count) {
        auto* dest = static_cast<unsigned char*>(out);
        for (std::size_t i = 0; i < count; ++i) {
            dest[i] = offset_ < size_ ? data_[offset_++] : 0;
        }
    }
    uint8_t u8() {
        uint8_t v = 0;
        bytes(&v, sizeof v);
        return v;
    }
    uint16_t u16() {
        uint8_t b[2];
        bytes(b, sizeof b);
        return static_cast<uint16_t>(b[0] | (b[1] << 8));
    }
    uint32_t u32() {
        uint8_t b[4];
        bytes(b, sizeof b);
        return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) |
               (uint32_t{b[3]} << 24);
    }
    // Any bit pattern, NaNs and infinities included: hardware and files deliver them too.
    double f64() {
        uint8_t b[8];
        bytes(b, sizeof b);
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// A broken invariant is a finding: report it and abort so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, long detail) {
    std::fprintf(stderr, "speclight fuzz invariant broken: %s (%ld)\n", what, detail);
    std::abort();
}
inline void require(bool condition, const char* what, long detail = 0) {
    if (!condition) fail(what, detail);
}

inline bool same_bytes(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// Messages are formatted as usual and then dropped.
inline void discard_log() {
    platform::testing::set_log_sink([](int, const char*, const std::string&) {});
}

// The file into which a target writes its input: one per fuzzing process (libFuzzer's
// -jobs and -fork run several), in memory when the machine has a tmpfs at /dev/shm.
inline std::string& calibration_path_storage() {
    static std::string path;
    return path;
}

inline void remove_calibration_file() {
    std::remove(calibration_path_storage().c_str());
}

// The file is removed when the process exits normally (a replay, a fuzzing run that ends);
// a crash leaves it beside the finding.
inline const std::string& calibration_path(const char* target) {
    std::string& path = calibration_path_storage();
    if (path.empty()) {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        path = std::string(dir != nullptr ? dir : "/tmp") + "/speclight-fuzz-" + target + "-" +
               std::to_string(getpid()) + ".xml";
        std::atexit(remove_calibration_file);
    }
    return path;
}

inline void write_file(const std::string& path, const uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "cannot write the calibration file");
    require(std::fwrite(data, 1, size, file) == size, "short write");
    std::fclose(file);
}

// The service's three prepared-data variables.
struct MaskVariables {
    double** data = nullptr;
    double* min = nullptr;
    double* max = nullptr;

    bool all_null() const { return data == nullptr && min == nullptr && max == nullptr; }
    bool all_set() const { return data != nullptr && min != nullptr && max != nullptr; }
    // `count` is the 16-bit mask count the data was prepared with.
    void release(uint16_t count) {
        if (data != nullptr) {
            for (int i = 0; i < count; ++i) std::free(data[i]);
        }
        std::free(data);
        std::free(min);
        std::free(max);
        data = nullptr;
        min = nullptr;
        max = nullptr;
    }
};

// The invariant that both entry points keep: either all three variables are set or none.
inline void require_all_or_none(const MaskVariables& vars, const char* where) {
    require(vars.all_null() || vars.all_set(), where);
}

}  // namespace speclight::fuzz

#endif  // SPECLIGHT_FUZZ_FUZZ_SUPPORT_H
