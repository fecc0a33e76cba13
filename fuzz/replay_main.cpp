// A plain main for a fuzz target: runs LLVMFuzzerTestOneInput once on every file of the
// folders (or files) given, in name order, so the committed seeds and reproducers replay
// in every build, with GCC and under each sanitizer, without libFuzzer.
//
//   replay_<target> fuzz/corpus/<target> fuzz/regressions/<target>
//
// A broken invariant aborts, as under libFuzzer. README files are skipped. Exit status 1
// when a folder cannot be read or nothing was replayed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool read_bytes(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool is_readme(const fs::path& path) {
    return path.filename().string().rfind("README", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path given(argv[i]);
        std::error_code error;
        if (fs::is_regular_file(given, error)) {
            inputs.push_back(given);
            continue;
        }
        fs::directory_iterator entries(given, error);
        if (error) {
            std::fprintf(stderr, "%s: cannot read the folder: %s\n", argv[i],
                         error.message().c_str());
            return 1;
        }
        std::vector<fs::path> files;
        for (const auto& entry : entries) {
            if (entry.is_regular_file() && !is_readme(entry.path())) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
    }

    std::vector<uint8_t> bytes;
    for (const auto& path : inputs) {
        if (!read_bytes(path, bytes)) {
            std::fprintf(stderr, "%s: cannot read\n", path.c_str());
            return 1;
        }
        static const uint8_t kNoBytes = 0;  // libFuzzer never passes a null pointer
        LLVMFuzzerTestOneInput(bytes.empty() ? &kNoBytes : bytes.data(), bytes.size());
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
