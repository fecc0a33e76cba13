// Writes the golden-vector file: gen_golden OUTPUT_FILE. Run on x86-64 after a deliberate
// change of results; every platform's test suite then compares against it bit for bit.
#include <cstdio>
#include <exception>
#include <fstream>

#include "golden/generator/golden_vectors.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    try {
        speclight::golden::Vectors vectors;
        vectors.inputs = speclight::golden::make_inputs();
        vectors.outputs = speclight::golden::evaluate(vectors.inputs);
        std::ofstream out(argv[1]);
        speclight::golden::write(out, vectors);
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
