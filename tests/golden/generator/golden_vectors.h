// Golden vectors: fixed inputs for every exported computation, and the exact outputs that
// the library gives for them, written as C99 hexadecimal doubles so that the file holds
// every bit. The generator (gen_golden) writes the file once on x86-64; the golden test
// recomputes every output from the file's inputs on whatever platform it runs on and
// compares the bits. A difference means the platform's arithmetic changed a result:
// typically a compiler that fuses multiply-adds.
#ifndef SPECLIGHT_TOOLS_GOLDEN_VECTORS_H
#define SPECLIGHT_TOOLS_GOLDEN_VECTORS_H

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace speclight::golden {

using Values = std::vector<double>;
using Table = std::map<std::string, Values>;

struct Vectors {
    Table inputs;
    Table outputs;
};

// The inputs: a parameter record, masks, counts, tristimulus triples, spectra and ranges,
// all derived from fixed formulas and a fixed pseudo-random sequence.
Table make_inputs();

// Runs every exported computation on the inputs and collects its outputs (result codes,
// integers and floats widened to double). Throws std::runtime_error when an input is
// missing or has the wrong length.
Table evaluate(const Table& inputs);

// The text form: "input NAME COUNT" or "output NAME COUNT", then COUNT values, eight per
// line. Lines starting with '#' are comments.
void write(std::ostream& out, const Vectors& vectors);
Vectors read(std::istream& in);  // throws std::runtime_error naming the line on bad input

}  // namespace speclight::golden

#endif  // SPECLIGHT_TOOLS_GOLDEN_VECTORS_H
