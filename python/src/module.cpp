// speclight._speclight: the bindings under the Python package. Inputs arrive checked and
// converted by the package's Python layer (speclight/__init__.py): counts as C-ordered
// uint32 rows of ten, gain codes as uint8, one per row. Everything that reaches the host
// library goes through host_adapter.h.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/tool_error.h"
#include "host_adapter.h"
#include "library_direct.h"
#include "speclight.h"

namespace py = pybind11;
using speclight::python::CalibrationRefused;
using speclight::python::Finding;
using speclight::python::LoadedCalibration;

namespace {

using Counts = py::array_t<uint32_t, py::array::c_style>;
using Gains = py::array_t<uint8_t, py::array::c_style>;
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Texts from a calibration file need not be UTF-8; undecodable bytes survive as
// surrogates and encode back to the same bytes.
py::str text(const std::string& s) {
    // The length is passed explicitly, so a NUL byte inside the text does not cut it short. A byte
    // that is not valid UTF-8 becomes a lone surrogate: 0xE9 turns into U+DCE9, and Python code
    // that writes the text out again must encode it with "surrogateescape" too.
    PyObject* object =
        PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
    // A null result means that Python has already set its own exception, and error_already_set
    // carries that one on.
    if (object == nullptr) throw py::error_already_set();
    // The decoder returned a new reference, so it is stolen; borrowing it would leak one string
    // per call.
    return py::reinterpret_steal<py::str>(object);
}

// The tuple's order (line, severity, text, element, item) is what the Python side unpacks, for the
// checker's findings and for a refusal alike. The severity is one of two fixed ASCII words and
// takes the plain conversion; the other two strings can quote the file and go through text().
py::tuple finding_tuple(const Finding& f) {
    return py::make_tuple(f.line, f.severity, text(f.text), text(f.element), f.item);
}

// Shared by _check and by the translator of CalibrationRefused, so both report findings in one
// form and in the order they were found. No findings give an empty list, not None.
py::list finding_list(const std::vector<Finding>& findings) {
    py::list list;
    for (const Finding& f : findings) list.append(finding_tuple(f));
    return list;
}

// A copy of `n` values that Python cannot write to.
template <typename T>
py::array_t<T> read_only(const T* data, std::vector<py::ssize_t> shape) {
    // `data` must hold as many values as the shape's product, since the copy takes its length from
    // the new array: {621, 10} reads 6210 values. Copying lets callers pass a local vector or
    // array whose storage ends when they return.
    py::array_t<T> array(shape);
    std::copy(data, data + array.size(), array.mutable_data());
    // This has to follow the copy, because mutable_data() throws on an array that is already
    // read-only.
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

// A read-only view of one of the library's constant tables.
py::array table_view(const double* data, py::ssize_t rows, py::ssize_t columns, py::handle owner) {
    // Nothing is copied: `owner` becomes the array's base object and is kept alive as long as the
    // view. The empty strides mean C order, so the table must be contiguous rows. Rows and columns
    // are taken on trust, and a figure larger than the table would let Python read past its end.
    py::array array(py::dtype::of<double>(), {rows, columns}, {}, data, owner);
    // With a base object that is not itself an array the new view starts out writable, so the flag
    // must be cleared to keep Python from writing into a constant table.
    array.attr("setflags")(py::arg("write") = false);
    return array;
}

// The gate for the three measuring functions, which call it before they allocate or compute
// anything. Their pointer arithmetic (ten counts and one gain per row) relies on these shapes, and
// on the C order that the argument types ask for. Those types do not force casts, so an int64
// array is turned down by pybind11 rather than wrapped into uint32. Zero rows are accepted.
std::size_t rows_of(const Counts& counts, const Gains& gains) {
    // The number of dimensions is tested first, because asking a 1-d array for shape(1) would
    // raise an IndexError in place of this message.
    if (counts.ndim() != 2 || counts.shape(1) != SPEC_CHANNEL_COUNT) {
        throw py::value_error("counts must be an (N, 10) array of uint32");
    }
    // Gains are compared with the rows of counts, which the check above has made certain to exist.
    if (gains.ndim() != 1 || gains.shape(0) != counts.shape(0)) {
        throw py::value_error("gains must be an (N,) array of uint8, one per row of counts");
    }
    return static_cast<std::size_t>(counts.shape(0));
}

// Rows each thread measures between two looks at the interpreter's signals: a fraction of a
// second per chunk, so that a Ctrl-C is prompt and the threads' start-up costs nothing.
constexpr std::size_t kRowsPerSignalCheck = 65536;

// `out` from row `begin` on.
speclight::python::MeasureColumns columns_from(const speclight::python::MeasureColumns& out,
                                               std::size_t begin) {
    // The fields are filled by position, in the order MeasureColumns declares them. Many
    // neighbours share the type double*, so a swapped pair would still compile and would exchange
    // two columns. A field added to the struct needs its line here and in measure().
    return speclight::python::MeasureColumns{
        out.lux + begin,          out.cct + begin,        out.valid + begin,
        out.duv + begin,          out.x + begin,          out.y + begin,
        out.weighted_cct + begin, out.similarity + begin, out.mask_index + begin,
        out.output_lux + begin,   out.output_cct + begin, out.output_valid + begin,
        out.code + begin,
    };
}

// Allocates the result columns, then lets the adapter write straight into them, chunk by chunk and
// without the interpreter. A refused sample does not raise: its row carries the reason in "code",
// and the rest of the batch is still measured.
py::dict measure(LoadedCalibration& calibration, const Counts& counts, const Gains& gains,
                 unsigned threads) {
    const std::size_t n = rows_of(counts, gains);
    const auto ssn = static_cast<py::ssize_t>(n);
    // These arrays start uninitialised. That suffices because the adapter writes a row for every
    // sample, with NaN, 0 or -1 standing in for the values of a refused one.
    py::array_t<double> lux(ssn), cct(ssn), duv(ssn), x(ssn), y(ssn), weighted(ssn),
        similarity(ssn);
    py::array_t<bool> valid(ssn);
    py::array_t<int32_t> mask_index(ssn), code(ssn);
    py::array_t<float> output_lux(ssn), output_cct(ssn);
    py::array_t<uint8_t> output_valid(ssn);
    // The adapter writes its flags as uint8_t into what numpy sees as a bool column, so the two
    // must have the same size; otherwise the rows would drift apart.
    static_assert(sizeof(bool) == sizeof(uint8_t));
    // The pointers are taken here, while the interpreter is held, so that the loop below touches
    // no Python object once it is released. The order is that of the struct's fields.
    const speclight::python::MeasureColumns out{
        lux.mutable_data(),
        cct.mutable_data(),
        reinterpret_cast<uint8_t*>(valid.mutable_data()),
        duv.mutable_data(),
        x.mutable_data(),
        y.mutable_data(),
        weighted.mutable_data(),
        similarity.mutable_data(),
        mask_index.mutable_data(),
        output_lux.mutable_data(),
        output_cct.mutable_data(),
        output_valid.mutable_data(),
        code.mutable_data(),
    };
    // In chunks, the interpreter taken back between them: a Ctrl-C during millions of rows
    // ends the call within one chunk instead of after the whole batch. Every sample is
    // measured on its own, so the chunks change no result.
    const std::size_t chunk = kRowsPerSignalCheck * std::max(1u, threads);
    // With 4 threads a chunk is 4 × 65536 = 262144 rows, so 600000 rows run as 262144, 262144 and
    // 75712. A thread count of 0 is sized as 1, which keeps the step from being zero and the loop
    // from running forever. With no rows the body is skipped and the columns come back empty.
    for (std::size_t begin = 0; begin < n; begin += chunk) {
        // The last chunk is cut to what is left, so no thread reads or writes past the arrays.
        const std::size_t rows = std::min(chunk, n - begin);
        {
            // The inner braces end the release before the signal check, which needs the
            // interpreter. An exception from measure() also takes the interpreter back on its way
            // out, before pybind11 translates it.
            const py::gil_scoped_release release;
            // Counts move on by ten per row, gains and result columns by one: at begin = 65536 the
            // counts start at element 655360.
            calibration.measure(counts.data() + begin * SPEC_CHANNEL_COUNT, gains.data() + begin,
                                rows, threads, columns_from(out, begin));
        }
        // Non-zero means that a signal handler has raised, KeyboardInterrupt for a Ctrl-C. That
        // exception is passed on and the rows measured so far are dropped with their arrays.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    py::dict result;
    result["lux"] = lux;
    result["cct"] = cct;
    result["valid"] = valid;
    result["duv"] = duv;
    result["x"] = x;
    result["y"] = y;
    result["weighted_cct"] = weighted;
    result["similarity"] = similarity;
    result["mask_index"] = mask_index;
    result["output_lux"] = output_lux;
    result["output_cct"] = output_cct;
    result["output_valid"] = output_valid;
    result["code"] = code;
    return result;
}

// Runs on the calling thread, so its chunks are not multiplied by a thread count. The result is
// one large array made up front: 621 doubles are 4968 bytes a row, about 5 GB for a million rows.
// Unlike the calibration's properties it stays writable, as it belongs to the caller alone.
py::array_t<double> spectra(const LoadedCalibration& calibration, const Counts& counts,
                            const Gains& gains) {
    const std::size_t n = rows_of(counts, gains);
    py::array_t<double> out({static_cast<py::ssize_t>(n), py::ssize_t{SPEC_SPECTRUM_LEN}});
    double* data = out.mutable_data();
    // In chunks, as measure: a Ctrl-C ends the call within one.
    for (std::size_t begin = 0; begin < n; begin += kRowsPerSignalCheck) {
        const std::size_t rows = std::min(kRowsPerSignalCheck, n - begin);
        {
            const py::gil_scoped_release release;
            // Three different strides are at work: ten counts, one gain and 621 spectrum values
            // per row. At begin = 65536 the output therefore starts at element 40697856.
            calibration.spectra(counts.data() + begin * SPEC_CHANNEL_COUNT, gains.data() + begin,
                                rows, data + begin * SPEC_SPECTRUM_LEN);
        }
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return out;
}

// Loads the calibration afresh on each call, runs the whole batch on one thread and reports how
// long the loop took. There is no signal check in between, so a Ctrl-C takes effect after the
// batch.
py::dict direct_measure(const std::string& path, const Counts& counts, const Gains& gains) {
    const std::size_t n = rows_of(counts, gains);
    const auto ssn = static_cast<py::ssize_t>(n);
    py::array_t<float> output_lux(ssn), output_cct(ssn);
    py::array_t<uint8_t> output_valid(ssn);
    py::array_t<int32_t> entry_code(ssn), classification_code(ssn);
    py::array_t<double> weighted(ssn), similarity(ssn);
    const speclight::python::DirectColumns out{
        output_lux.mutable_data(),          output_cct.mutable_data(), output_valid.mutable_data(),
        entry_code.mutable_data(),          weighted.mutable_data(),   similarity.mutable_data(),
        classification_code.mutable_data(),
    };
    double seconds = 0.0;
    {
        // The load happens inside the released scope too. If the constructor throws, leaving the
        // scope takes the interpreter back first, and Python then sees a RuntimeError.
        const py::gil_scoped_release release;
        speclight::python::DirectLibrary library(path);
        // The clock starts after the constructor, so reading the file and setting up the masks do
        // not count towards the time. A steady clock is used because a change of the system time
        // must not distort the figure.
        const auto start = std::chrono::steady_clock::now();
        library.run(counts.data(), gains.data(), n, out);
        // Read before the closing brace, where `library` is destroyed, so the clean-up is not
        // timed either.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    py::dict result;
    result["output_lux"] = output_lux;
    result["output_cct"] = output_cct;
    result["output_valid"] = output_valid;
    result["entry_code"] = entry_code;
    result["weighted_cct"] = weighted;
    result["similarity"] = similarity;
    result["classification_code"] = classification_code;
    result["seconds"] = seconds;
    return result;
}

// Works element by element: entry i of the three results comes from X[i], Y[i] and Z[i]. The
// inputs may be of another numeric type, as Doubles converts them. An element that the library
// refuses becomes NaN and does not stop the rest.
py::tuple cct_duv(const Doubles& X, const Doubles& Y, const Doubles& Z) {
    // All three must be 1-d, so that size() is the number of samples and one index fits all of
    // them.
    if (X.ndim() != 1 || Y.ndim() != 1 || Z.ndim() != 1 || X.size() != Y.size() ||
        X.size() != Z.size()) {
        throw py::value_error("X, Y and Z must be 1-d arrays of one length");
    }
    const py::ssize_t n = X.size();
    py::array_t<double> cct(n), duv(n);
    py::array_t<bool> valid(n);
    // Raw pointers for inputs and outputs are fetched while the interpreter is held; the loop then
    // works on plain memory.
    const double *xs = X.data(), *ys = Y.data(), *zs = Z.data();
    double *c = cct.mutable_data(), *d = duv.mutable_data();
    bool* v = valid.mutable_data();
    {
        const py::gil_scoped_release release;
        for (py::ssize_t i = 0; i < n; ++i) {
            // Set anew for each element, so that no flag carries over from the one before.
            uint8_t flag = 0;
            // On a refusal, whatever the library left in the two outputs is replaced by NaN. A
            // successful call with the flag at 0 keeps its numbers, so valid == False does not
            // imply NaN.
            if (spec_calc_cct_delta_uv(&flag, &c[i], &d[i], xs[i], ys[i], zs[i]) != SPEC_OK) {
                c[i] = d[i] = std::numeric_limits<double>::quiet_NaN();
                flag = 0;
            }
            // The comparison turns any non-zero flag into a proper bool, which the numpy column
            // needs.
            v[i] = flag != 0;
        }
    }
    return py::make_tuple(cct, duv, valid);
}

// Runs the library's colour calculation on each row and spreads the record it fills over one array
// per quantity. Rows are independent, and a failed one is marked by its "code" without raising.
py::dict color_values(const Doubles& spectra, const Doubles& lux_corr_coeff) {
    // Wider rows are allowed because the visible part comes first: both a 401-value and a full
    // 621-value spectrum fit. The row's real width is kept as the stride below.
    if (spectra.ndim() != 2 || spectra.shape(1) < SPEC_VISIBLE_LEN) {
        throw py::value_error(
            "spectra must be an (N, 401) or wider array, such as (N, 621) (380..780 nm first)");
    }
    // The library receives a bare pointer for the coefficients, so their number has to be checked
    // here.
    if (lux_corr_coeff.ndim() != 1 || lux_corr_coeff.size() != 4) {
        throw py::value_error("lux_corr_coeff must hold 4 numbers");
    }
    const py::ssize_t n = spectra.shape(0);
    const py::ssize_t stride = spectra.shape(1);
    // The k-th name, the k-th column and the k-th entry of `values` in the loop belong together by
    // position alone. A new quantity must be put at the same place in both lists, or the columns
    // end up under the wrong keys.
    const char* names[] = {"X", "Y", "Z", "lux", "x", "y", "u", "v", "duv", "cct"};
    std::vector<py::array_t<double>> columns;
    // Each column is built as an array of its own. Copies of one array_t would be handles to the
    // same buffer, and all ten quantities would overwrite each other.
    for (std::size_t k = 0; k < std::size(names); ++k) columns.emplace_back(n);
    py::array_t<bool> valid(n);
    py::array_t<int32_t> code(n);
    // Plain pointers are gathered beforehand so that the loop does not use the Python objects in
    // `columns` while the interpreter is released.
    std::vector<double*> out;
    for (auto& c : columns) out.push_back(c.mutable_data());
    bool* v = valid.mutable_data();
    int32_t* codes = code.mutable_data();
    const double* data = spectra.data();
    const double* coeff = lux_corr_coeff.data();
    {
        const py::gil_scoped_release release;
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        for (py::ssize_t i = 0; i < n; ++i) {
            // Every number starts as NaN and the flag as 0, so a field that the library does not
            // fill on a failure reads as missing instead of as a leftover. The initialisers are
            // positional: the single 0 stands for the valid flag, just before the CCT.
            spec_color_space_values_t c{nan, nan, nan, nan, nan, nan, nan, nan, nan, 0, nan};
            // Row i starts at i × stride, not i × 401: for 621-value rows, row 2 begins at element
            // 1242.
            codes[i] = spec_calculate_color_space_values(data + i * stride, coeff, &c);
            const double values[] = {c.X, c.Y, c.Z, c.lux, c.x, c.y, c.u, c.v, c.duv, c.cct};
            for (std::size_t k = 0; k < std::size(values); ++k) out[k][i] = values[k];
            // Both conditions must hold: the call succeeded and the record calls its own result
            // valid. The code is returned beside it, so Python can tell a refusal from a colour
            // without a valid CCT.
            v[i] = codes[i] == SPEC_OK && c.valid != 0;
        }
    }
    py::dict result;
    for (std::size_t k = 0; k < std::size(names); ++k) result[names[k]] = columns[k];
    result["valid"] = valid;
    result["code"] = code;
    return result;
}

// Turns a Python list, already cast to a vector, into an array of exactly N values. The size is
// checked before the copy because the array cannot grow; nine values for a ten-value option raise
// "white_balance_data must hold 10 values".
template <typename T, std::size_t N>
std::array<T, N> fixed(const std::vector<T>& values, const char* what) {
    if (values.size() != N) {
        throw py::value_error(std::string(what) + " must hold " + std::to_string(N) + " values");
    }
    std::array<T, N> out{};
    std::copy(values.begin(), values.end(), out.begin());
    return out;
}

// Reads the whole dict into plain C++ while the interpreter is held, so that the fit can run
// without it. A missing key raises KeyError; the defaults in FitOptions do not step in, except for
// crosstalk_given, which is read in one case alone. A new option therefore has to be added to the
// dict as well as here.
speclight::python::FitOptions fit_options(const py::dict& d) {
    speclight::python::FitOptions o;
    o.channel_order = fixed<int, SPEC_CHANNEL_COUNT>(d["channel_order"].cast<std::vector<int>>(),
                                                     "channel_order");
    o.ridge = d["ridge"].cast<double>();
    o.shot_noise_weight = d["shot_noise_weight"].cast<double>();
    o.smoothness = d["smoothness"].cast<double>();
    o.colour_weight = d["colour_weight"].cast<double>();
    // Exactly "cv" switches the cross-validation on, and any other text leaves it off without an
    // error, so spelling has to be checked before the dict gets here.
    o.regularisation_cv = d["regularisation"].cast<std::string>() == "cv";
    o.cv_folds = d["cv_folds"].cast<int>();
    o.a_gain = d["a_gain"].cast<int>();
    o.flicker_sample_rate = d["flicker_sample_rate"].cast<int>();
    o.white_balance_data = fixed<double, SPEC_CHANNEL_COUNT>(
        d["white_balance_data"].cast<std::vector<double>>(), "white_balance_data");
    o.spec_value_scaling = fixed<double, SPEC_CHANNEL_COUNT>(
        d["spec_value_scaling"].cast<std::vector<double>>(), "spec_value_scaling");
    o.x_talk_nir_clear_to_fx = fixed<double, SPEC_CHANNEL_COUNT>(
        d["x_talk_nir_clear_to_fx"].cast<std::vector<double>>(), "x_talk_nir_clear_to_fx");
    o.configuration_name = d["name"].cast<std::string>();
    o.reference_mask_spectra = d["reference_mask_spectra"].cast<bool>();
    o.crosstalk = d["crosstalk"].cast<std::string>();
    // The ten coefficients are looked up for "given" alone, so the dict need not hold them in the
    // other modes. The error calls them "crosstalk", not by the key.
    if (o.crosstalk == "given") {
        o.crosstalk_given = fixed<double, SPEC_CHANNEL_COUNT>(
            d["crosstalk_given"].cast<std::vector<double>>(), "crosstalk");
    }
    o.crosstalk_units = d["crosstalk_units"].cast<int>();
    o.crosstalk_unit_spread = d["crosstalk_unit_spread"].cast<double>();
    o.unit_training = d["unit_training"].cast<std::vector<std::string>>();
    // An empty string means that no calibration file is to be written; the text still comes back
    // in the outcome.
    o.out = d["out"].cast<std::string>();
    return o;
}

// A dict of per-sample lists made by the Python layer: names, types, cct_k (NaN: none),
// spectra (N × 621), counts (N × 10 by channel identity, or None per sample), gain, atime,
// astep.
speclight::python::ReferenceArrays reference_arrays(const py::dict& d) {
    // Gathers the parallel lists into vectors that share one index: entry j of each describes
    // reference j. The number of names sets the length, and each other list is compared with it,
    // because the fit addresses them together.
    speclight::python::ReferenceArrays r;
    r.names = d["names"].cast<std::vector<std::string>>();
    r.types = d["types"].cast<std::vector<std::string>>();
    r.cct_k = d["cct_k"].cast<std::vector<double>>();
    const auto spectra = d["spectra"].cast<Doubles>();
    const std::size_t n = r.names.size();
    // The dimensions are tested before the shape for the same reason as in rows_of. The types and
    // CCTs are checked here too, under the same message.
    if (spectra.ndim() != 2 || static_cast<std::size_t>(spectra.shape(0)) != n ||
        spectra.shape(1) != SPEC_SPECTRUM_LEN || r.types.size() != n || r.cct_k.size() != n) {
        throw py::value_error("reference spectra must be an (N, 621) array, one per name");
    }
    for (std::size_t j = 0; j < n; ++j) {
        speclight::python::Spectrum621 s{};
        // Doubles is C-ordered, so reference j is the run from j × 621 up to (j + 1) × 621, end
        // excluded.
        std::copy(spectra.data() + j * SPEC_SPECTRUM_LEN,
                  spectra.data() + (j + 1) * SPEC_SPECTRUM_LEN, s.begin());
        r.spectra.push_back(s);
    }
    // The counts stay a Python list for now, because an entry may be None and would not convert
    // together with the others.
    const py::list counts = d["counts"];
    r.gain = d["gain"].cast<std::vector<int>>();
    r.atime = d["atime"].cast<std::vector<int>>();
    r.astep = d["astep"].cast<std::vector<int>>();
    if (counts.size() != n || r.gain.size() != n || r.atime.size() != n || r.astep.size() != n) {
        throw py::value_error("counts, gain, atime and astep need one entry per reference");
    }
    // The one optional key. Without it the vector stays empty, which the fit takes as a weight of
    // 1 for each reference; when given, it must cover all of them.
    if (d.contains("weight")) {
        r.weight = d["weight"].cast<std::vector<double>>();
        if (r.weight.size() != n) throw py::value_error("weight needs one entry per reference");
    }
    for (const py::handle c : counts) {
        if (c.is_none()) {
            // An empty optional is stored, not skipped, so that the counts keep the same index as
            // the names and spectra.
            r.counts.emplace_back();
        } else {
            // A row of the wrong length is refused by fixed(), and a negative number already fails
            // in the cast to uint32.
            r.counts.emplace_back(
                fixed<uint32_t, SPEC_CHANNEL_COUNT>(c.cast<std::vector<uint32_t>>(), "counts"));
        }
    }
    return r;
}

// Used for the three score sets of a crosstalk search, so that they carry the same keys and can be
// compared directly.
py::dict held_out(const speclight::python::HeldOut& e) {
    py::dict d;
    d["score"] = e.score;
    d["cct_median_abs"] = e.cct_median_abs;
    d["cct_p95_abs"] = e.cct_p95_abs;
    d["lux_median_abs"] = e.lux_median_abs;
    d["lux_p95_abs"] = e.lux_p95_abs;
    d["count"] = e.count;
    return d;
}

// Converts the outcome after the fit has finished and the interpreter is held again. The result
// owns copies of everything, so `f` may go out of scope.
py::dict fit_result(const speclight::python::FitOutcome& f) {
    py::dict d;
    // The search is optional, yet the key "crosstalk" is set either way, to a dict or to None, so
    // Python can test it without asking whether it exists.
    if (f.crosstalk) {
        const speclight::python::CrosstalkOutcome& c = *f.crosstalk;
        py::dict x;
        x["kept"] = c.kept;
        x["without"] = held_out(c.without);
        x["fitted"] = held_out(c.fitted);
        x["with"] = held_out(c.with);
        // The literal 10 in these four shapes has to equal SPEC_CHANNEL_COUNT, because read_only()
        // copies as many values as the shape says.
        x["x_talk_nir_clear_to_fx"] = read_only<double>(c.x_talk_nir_clear_to_fx.data(), {10});
        x["spec_value_scaling"] = read_only<double>(c.spec_value_scaling.data(), {10});
        x["fitted_x_talk"] = read_only<double>(c.fitted_x_talk.data(), {10});
        x["fitted_scaling"] = read_only<double>(c.fitted_scaling.data(), {10});
        x["scorings"] = c.scorings;
        x["lights"] = c.lights;
        x["trimmed_units"] = c.trimmed_units;
        x["drawn_units"] = c.drawn_units;
        x["trim_reference"] = text(c.trim_reference);
        d["crosstalk"] = x;
    } else {
        d["crosstalk"] = py::none();
    }
    // The calibration's text may hold bytes that were not UTF-8, kept as surrogates. Python code
    // that saves it must encode with "surrogateescape" to get the same bytes.
    d["xml"] = text(f.xml);
    py::list warnings;
    for (const std::string& warning : f.warnings) warnings.append(text(warning));
    d["warnings"] = warnings;
    d["atime"] = f.atime;
    d["astep"] = f.astep;
    d["lux_scale"] = f.lux_scale;
    d["training_count"] = f.training_count;
    d["mask_count"] = f.mask_count;
    return d;
}

// One shape for the golden, untrimmed and trimmed readings of a reference, so their lux and CCT
// can be set side by side.
py::dict trim_measured(const speclight::python::TrimMeasured& m) {
    py::dict d;
    d["lux"] = m.lux;
    d["cct"] = m.cct_k;
    d["valid"] = m.valid;
    d["duv"] = m.duv;
    return d;
}

// Builds the Python form of a trim: the new factors, the notes on them, the readings per reference
// and the trimmed file's text.
py::dict trim_result(const speclight::python::TrimOutcome& t) {
    py::dict d;
    // The factors are stored as floats and widened to double exactly, without rounding to a nicer
    // decimal. A stored 0.1 therefore shows as 0.10000000149011612, which is the value that the
    // file's reader works with.
    std::array<double, SPEC_CHANNEL_COUNT> wb{};
    std::array<double, 4> lux{};
    std::copy(t.white_balance_data.begin(), t.white_balance_data.end(), wb.begin());
    std::copy(t.lux_corr_coeff.begin(), t.lux_corr_coeff.end(), lux.begin());
    d["white_balance_data"] = read_only<double>(wb.data(), {SPEC_CHANNEL_COUNT});
    d["lux_corr_coeff"] = read_only<double>(lux.data(), {4});
    py::list notes;
    for (const std::string& note : t.notes) notes.append(text(note));
    d["notes"] = notes;
    py::list references;
    // The list keeps the trim's own order of references, and each entry holds three readings:
    // before and after for the unit, and the golden one as the target to compare them with.
    for (const auto& r : t.references) {
        py::dict e;
        e["name"] = text(r.name);
        e["source"] = r.source;
        e["true_lux"] = r.true_lux;
        e["true_cct"] = r.true_cct_k;
        e["golden"] = trim_measured(r.golden);
        e["untrimmed"] = trim_measured(r.untrimmed);
        e["trimmed"] = trim_measured(r.trimmed);
        references.append(e);
    }
    d["references"] = references;
    d["document"] = text(t.document);
    return d;
}

// A dict made by the Python layer: names, counts (N rows of 10 by channel identity), gain,
// atime, astep, true_lux (NaN: not given), one entry each per reading.
speclight::python::UnitReadingArrays unit_readings(const py::dict& d) {
    // Serves the unit under trim and, through golden_readings(), the golden unit's own readings,
    // so both obey the same rules.
    speclight::python::UnitReadingArrays r;
    r.names = d["names"].cast<std::vector<std::string>>();
    const std::size_t n = r.names.size();
    // Counts are required for each reading here: a None fails in the cast, whereas
    // reference_arrays() accepts it.
    for (const py::handle c : py::list(d["counts"])) {
        r.counts.push_back(
            fixed<uint32_t, SPEC_CHANNEL_COUNT>(c.cast<std::vector<uint32_t>>(), "counts"));
    }
    r.gain = d["gain"].cast<std::vector<int>>();
    r.atime = d["atime"].cast<std::vector<int>>();
    r.astep = d["astep"].cast<std::vector<int>>();
    r.true_lux = d["true_lux"].cast<std::vector<double>>();
    // Compared once all lists are read, since the trim walks them with one index. An illuminance
    // that is not known still needs its entry, as NaN.
    if (r.counts.size() != n || r.gain.size() != n || r.atime.size() != n || r.astep.size() != n ||
        r.true_lux.size() != n) {
        throw py::value_error("counts, gain, atime, astep and true_lux need one entry per reading");
    }
    return r;
}

// Carries both possible sources as they come: a path, arrays, or an empty path and no arrays, in
// which case the golden unit's model supplies the counts. It reads a Python dict, so it must run
// before the interpreter is released.
speclight::python::GoldenReadings golden_readings(const std::string& path,
                                                  const std::optional<py::dict>& arrays) {
    speclight::python::GoldenReadings g;
    g.path = path;
    if (arrays) g.arrays = unit_readings(*arrays);
    return g;
}

// The values are walked by total size in C order, so an array of more dimensions gives one flat
// list, row after row. One string is made per value.
template <typename T, typename Format>
py::list formatted(const py::array_t<T, py::array::c_style | py::array::forcecast>& values,
                   Format format) {
    py::list out;
    const T* data = values.data();
    for (py::ssize_t i = 0; i < values.size(); ++i) out.append(format(data[i]));
    return out;
}

}  // namespace

PYBIND11_MODULE(_speclight, m) {
    m.doc() = "Bindings of the speclight library and host toolkit; use the package speclight.";

    // It must be static: the translator below is registered as a plain function pointer and cannot
    // capture, yet it needs this object for as long as the module lives. Its base is ValueError,
    // so Python code that catches ValueError also catches a refused calibration.
    static py::exception<CalibrationRefused> refused(m, "_CalibrationRefused", PyExc_ValueError);
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // Rethrowing is how the stored exception's type is found. One that matches neither
            // handler leaves the translator again, and pybind11 then offers it to the next one,
            // which makes a RuntimeError of a std::runtime_error.
            if (p) std::rethrow_exception(p);
        } catch (const CalibrationRefused& e) {
            // The tuple becomes the exception's arguments, so Python finds the message in args[0]
            // and the findings in args[1]. CalibrationRefused needs its own handler because a
            // plain message would lose those findings.
            PyErr_SetObject(refused.ptr(),
                            py::make_tuple(text(e.what()), finding_list(e.findings)).ptr());
        } catch (const speclight::host::ToolError& e) {
            // text(): a message that is not UTF-8 (a path of Latin-1 bytes) keeps its text.
            PyErr_SetObject(PyExc_ValueError, text(e.what()).ptr());
        }
    });

    py::class_<LoadedCalibration>(m, "_Calibration")
        .def(py::init([](const std::string& path) {
                 // The path is already a C++ string, so loading needs no Python object and other
                 // Python threads can run meanwhile. A refusal unwinds through this scope and is
                 // translated once the interpreter is held again.
                 const py::gil_scoped_release release;
                 return std::make_unique<LoadedCalibration>(path);
             }),
             py::arg("path"))
        .def_property_readonly("path", [](const LoadedCalibration& c) { return c.path(); })
        .def_property_readonly("a_gain", [](const LoadedCalibration& c) { return c.gain_code(); })
        .def_property_readonly(
            "flicker_sample_rate",
            [](const LoadedCalibration& c) { return c.param().flicker_sample_rate; })
        .def_property_readonly("channel_config",
                               [](const LoadedCalibration& c) {
                                   // As with the other array properties, each access makes a new
                                   // copy, which outlives the calibration object. Code that reads
                                   // one in a loop should fetch it once beforehand.
                                   return read_only<int32_t>(c.param().channel_config,
                                                             {SPEC_CHANNEL_COUNT});
                               })
        .def_property_readonly("white_balance_data",
                               [](const LoadedCalibration& c) {
                                   return read_only<double>(c.param().white_balance_data,
                                                            {SPEC_CHANNEL_COUNT});
                               })
        .def_property_readonly("spec_value_scaling",
                               [](const LoadedCalibration& c) {
                                   return read_only<double>(c.param().spec_value_scaling,
                                                            {SPEC_CHANNEL_COUNT});
                               })
        .def_property_readonly("x_talk_nir_clear_to_fx",
                               [](const LoadedCalibration& c) {
                                   return read_only<double>(c.param().x_talk_nir_clear_to_fx,
                                                            {SPEC_CHANNEL_COUNT});
                               })
        .def_property_readonly("lux_corr_coeff",
                               [](const LoadedCalibration& c) {
                                   // The shape's 4 matches the number of coefficients that
                                   // _color_values demands, so this array can be passed to it as
                                   // it is.
                                   return read_only<double>(c.param().lux_corr_coeff, {4});
                               })
        .def_property_readonly("calibration_matrix",
                               [](const LoadedCalibration& c) {
                                   // The matrix is stored row by row, one row of ten per spectrum
                                   // point: element (i, j) lies at i × 10 + j. One access copies
                                   // 6210 doubles, 49680 bytes.
                                   return read_only<double>(
                                       c.param().calibration_matrix,
                                       {SPEC_SPECTRUM_LEN, SPEC_CHANNEL_COUNT});
                               })
        .def_property_readonly("mask_types",
                               [](const LoadedCalibration& c) {
                                   // The position in this list is what the "mask_index" column of
                                   // _measure refers to. Rows with index -1 have to be filtered
                                   // out first, because Python would take -1 as the last mask.
                                   py::list out;
                                   for (uint32_t k = 0; k < c.param().mask_count; ++k)
                                       out.append(text(c.masks()[k].type));
                                   return out;
                               })
        .def_property_readonly("mask_names",
                               [](const LoadedCalibration& c) {
                                   // Same order as mask_types, so entry k of both, and of
                                   // mask_ccts and mask_spectra, describes one mask.
                                   py::list out;
                                   for (uint32_t k = 0; k < c.param().mask_count; ++k)
                                       out.append(text(c.masks()[k].name));
                                   return out;
                               })
        .def_property_readonly("mask_ccts",
                               [](const LoadedCalibration& c) {
                                   // The CCTs are spread over the mask records, so they are first
                                   // gathered into a contiguous vector. read_only() copies that
                                   // again, which is why the local vector may end here. Without
                                   // masks the array has shape (0,).
                                   const uint32_t n = c.param().mask_count;
                                   std::vector<double> ccts(n);
                                   for (uint32_t k = 0; k < n; ++k) ccts[k] = c.masks()[k].cct;
                                   return read_only<double>(ccts.data(), {py::ssize_t(n)});
                               })
        .def_property_readonly(
            "mask_spectra",
            [](const LoadedCalibration& c) {
                const uint32_t n = c.param().mask_count;
                // The count is widened before the multiplication so that the product is computed
                // in size_t and not in 32 bits.
                std::vector<double> s(std::size_t{n} * SPEC_VISIBLE_LEN);
                // Mask k fills the 401 values from k × 401 on: mask 2 covers elements 802 to 1202.
                // The shape given below must agree with this layout.
                for (uint32_t k = 0; k < n; ++k)
                    std::copy(c.masks()[k].spectrum, c.masks()[k].spectrum + SPEC_VISIBLE_LEN,
                              s.begin() + k * SPEC_VISIBLE_LEN);
                return read_only<double>(s.data(), {py::ssize_t(n), SPEC_VISIBLE_LEN});
            })
        .def_property_readonly("mask_min",
                               [](const LoadedCalibration& c) {
                                   return read_only<double>(c.mask_min(), {SPEC_VISIBLE_LEN});
                               })
        .def_property_readonly("mask_max",
                               [](const LoadedCalibration& c) {
                                   return read_only<double>(c.mask_max(), {SPEC_VISIBLE_LEN});
                               })
        .def("_measure", &measure, py::arg("counts"), py::arg("gains"), py::arg("threads"))
        .def("_spectra", &spectra, py::arg("counts"), py::arg("gains"));

    m.def("_direct_measure", &direct_measure, py::arg("path"), py::arg("counts"), py::arg("gains"),
          "CalcAS7341CCTAndLux and the classification pipeline in a plain C++ loop, with the "
          "loop's time in seconds: the benchmark's baseline.");

    m.def(
        "_check",
        [](const std::string& path) {
            // A file that the loader would refuse, or that cannot be read, is described by the
            // returned verdict, its findings and the reason, so Python inspects the dict instead
            // of catching _CalibrationRefused.
            const speclight::python::CheckOutcome o = speclight::python::check_file(path);
            py::dict d;
            d["verdict"] = o.verdict;
            d["loader_result"] = o.loader_result;
            d["faults"] = finding_list(o.faults);
            d["warnings"] = finding_list(o.warnings);
            d["unreadable_reason"] = text(o.unreadable_reason);
            d["mask_count"] = o.mask_count;
            return d;
        },
        py::arg("path"));

    m.def(
        "_evaluate",
        [](const std::string& calibration, const std::string& samples, std::optional<int> atime,
           std::optional<int> astep) {
            // Declared outside the released scope because the conversion further down, which needs
            // the interpreter, still reads it.
            speclight::python::EvaluationOutcome o;
            {
                // Covers the whole evaluation, from reading the samples file to the summaries, and
                // ends before the first numpy array is made.
                const py::gil_scoped_release release;
                o = speclight::python::evaluate(calibration, samples, atime, astep);
            }
            const auto n = static_cast<py::ssize_t>(o.samples.size());
            using Sample = speclight::python::EvaluatedSample;
            py::dict d;
            // Turns one double field of all samples into a column. The field comes as a pointer to
            // member, so each quantity below needs a single line, and all columns have the
            // samples' order and length. NaN, for a value that a sample does not have, is copied
            // as it is.
            const auto numbers = [&](const char* key, double Sample::*field) {
                py::array_t<double> column(n);
                for (py::ssize_t i = 0; i < n; ++i) column.mutable_data()[i] = o.samples[i].*field;
                d[key] = column;
            };
            // The same for text fields, as a list, because each text has to pass through text()
            // for bytes that are not UTF-8.
            const auto texts = [&](const char* key, std::string Sample::*field) {
                py::list column;
                for (const Sample& s : o.samples) column.append(text(s.*field));
                d[key] = column;
            };
            // The integer and bool fields do not fit the two helpers and are filled in one loop of
            // their own, on the same row index.
            py::array_t<int32_t> line(n), gain(n);
            py::array_t<bool> rescaled(n), valid(n);
            for (py::ssize_t i = 0; i < n; ++i) {
                line.mutable_data()[i] = o.samples[i].line;
                gain.mutable_data()[i] = o.samples[i].gain_code;
                rescaled.mutable_data()[i] = o.samples[i].rescaled;
                valid.mutable_data()[i] = o.samples[i].valid;
            }
            d["line"] = line;
            d["gain"] = gain;
            d["rescaled"] = rescaled;
            d["valid"] = valid;
            texts("name", &Sample::name);
            texts("source", &Sample::source);
            texts("family", &Sample::family);
            texts("true_type", &Sample::true_type);
            texts("mask_type", &Sample::mask_type);
            texts("mask_name", &Sample::mask_name);
            texts("verdict", &Sample::verdict);
            numbers("true_cct", &Sample::true_cct_k);
            numbers("true_lux", &Sample::true_lux);
            numbers("true_duv", &Sample::true_duv);
            numbers("cct", &Sample::cct_k);
            numbers("duv", &Sample::duv);
            numbers("x", &Sample::x);
            numbers("y", &Sample::y);
            numbers("lux", &Sample::lux);
            numbers("cct_error_percent", &Sample::cct_error_percent);
            numbers("cct_error_kelvin", &Sample::cct_error_kelvin);
            numbers("cct_error_mired", &Sample::cct_error_mired);
            numbers("lux_error_percent", &Sample::lux_error_percent);
            // The column's key differs from that of its summary: "shape_error" here is summarised
            // under "shape", and the cct_error and lux_error columns likewise lose the word
            // "error" there.
            numbers("shape_error", &Sample::shape_error_percent);
            numbers("delta_uv_prime", &Sample::delta_uv_prime);
            numbers("most_negative", &Sample::most_negative_percent);
            py::dict summaries;
            // Nested one level: the error's name leads to its figures. The count tells how many
            // samples had that error, which can be fewer than the columns' length.
            for (const auto& [name, f] : o.summaries) {
                py::dict figures;
                figures["count"] = f.count;
                figures["median_abs"] = f.median_abs;
                figures["p95_abs"] = f.p95_abs;
                figures["worst"] = f.worst;
                figures["worst_name"] = text(f.worst_name);
                summaries[name.c_str()] = figures;
            }
            d["summaries"] = summaries;
            py::list skipped, warnings;
            for (const std::string& reason : o.skipped) skipped.append(text(reason));
            for (const std::string& warning : o.warnings) warnings.append(text(warning));
            d["skipped"] = skipped;
            d["warnings"] = warnings;
            d["full_scale_warning"] = text(o.full_scale_warning);
            d["atime"] = o.atime;
            d["astep"] = o.astep;
            return d;
        },
        py::arg("calibration"), py::arg("samples"), py::arg("atime"), py::arg("astep"));

    m.def("_cct_duv", &cct_duv, py::arg("X"), py::arg("Y"), py::arg("Z"));
    m.def("_color_values", &color_values, py::arg("spectra"), py::arg("lux_corr_coeff"));

    // Read once, at import, and published as module attributes, so the Python layer checks its
    // arguments against the host's own numbers and keeps no second list of them.
    const speclight::python::SensorLimits limits = speclight::python::sensor_limits();
    m.attr("_MAX_GAIN_CODE") = limits.max_gain_code;
    m.attr("_MAX_ATIME") = limits.max_atime;
    m.attr("_MAX_ASTEP") = limits.max_astep;
    m.attr("_EXAMPLE_ATIME") = limits.example_atime;
    m.attr("_EXAMPLE_ASTEP") = limits.example_astep;
    m.attr("_MAX_MEASURE_THREADS") = limits.max_measure_threads;
    m.attr("_SENSOR_FULL_SCALE") = limits.full_scale;
    m.attr("_MAX_CALIBRATION_FILE_BYTES") = speclight::python::max_calibration_file_bytes();
    m.def(
        "_full_scale_count_warning",
        [](const std::string& where, uint32_t count) {
            // A count below full scale gives an empty string, which is false in Python, so the
            // caller can test the result directly.
            return text(speclight::python::full_scale_count_warning(where, count));
        },
        py::arg("where"), py::arg("count"));

    // The address of the first element gives the whole two-dimensional table, as C++ stores it in
    // contiguous rows. The module is passed as owner and so stays alive while a view of the table
    // exists.
    m.attr("SpectrumToXYZ_380_780") =
        table_view(&SpectrumToXYZ_380_780[0][0], SPEC_VISIBLE_LEN, 3, m);
    // The 31 rows and 4 columns are written out by hand and must follow the table's declaration,
    // because table_view() cannot check them.
    m.attr("XYZtoCCT_2") = table_view(&XYZtoCCT_2[0][0], 31, 4, m);
    m.attr("XYZtoCCT_10") = table_view(&XYZtoCCT_10[0][0], 31, 4, m);

    m.def(
        "_light_source",
        [](const std::string& source, const std::string& base_dir, std::optional<double> lux) {
            const auto s = speclight::python::light_source(source, base_dir, lux);
            return read_only<double>(s.data(), {SPEC_SPECTRUM_LEN});
        },
        py::arg("source"), py::arg("base_dir"), py::arg("lux"));
    m.def(
        "_reference_cct",
        [](const Doubles& spectra) {
            // Exactly 621 values are needed here, since a row is copied into a fixed array;
            // _color_values also takes shorter rows.
            if (spectra.ndim() != 2 || spectra.shape(1) != SPEC_SPECTRUM_LEN) {
                throw py::value_error("spectra must be an (N, 621) array, 380..1000 nm");
            }
            const py::ssize_t n = spectra.shape(0);
            py::array_t<double> cct(n), duv(n);
            // One spectrum without a chromaticity throws and ends the call with a ValueError, so
            // there are no NaN rows as in _cct_duv. The interpreter is held throughout.
            for (py::ssize_t i = 0; i < n; ++i) {
                speclight::python::Spectrum621 s{};
                std::copy(spectra.data(i, 0), spectra.data(i, 0) + SPEC_SPECTRUM_LEN, s.begin());
                const auto [t, d] = speclight::python::reference_cct(s);
                cct.mutable_data()[i] = t;
                duv.mutable_data()[i] = d;
            }
            return py::make_tuple(cct, duv);
        },
        py::arg("spectra"));
    m.def(
        "_scaled_to_lux",
        [](const Doubles& spectrum, double lux, const std::string& what) {
            if (spectrum.ndim() != 1 || spectrum.size() != SPEC_SPECTRUM_LEN) {
                throw py::value_error("the spectrum must hold 621 values, 380..1000 nm");
            }
            // The input is copied first, so the caller's array stays as it was and the scaled
            // spectrum is a new, read-only one.
            speclight::python::Spectrum621 s{};
            std::copy(spectrum.data(), spectrum.data() + SPEC_SPECTRUM_LEN, s.begin());
            const auto scaled = speclight::python::scaled_to_lux(s, lux, what);
            return read_only<double>(scaled.data(), {SPEC_SPECTRUM_LEN});
        },
        py::arg("spectrum"), py::arg("lux"), py::arg("what"));
    m.def(
        "_simulate",
        [](const Doubles& irradiance, int gain_code, int atime, int astep,
           std::optional<uint64_t> noise_seed, const std::string& sensor, const std::string& window,
           std::optional<uint64_t> unit_seed) {
            if (irradiance.ndim() != 1 || irradiance.size() != SPEC_SPECTRUM_LEN) {
                throw py::value_error("the irradiance must hold 621 values, 380..1000 nm");
            }
            speclight::python::Spectrum621 s{};
            std::copy(irradiance.data(), irradiance.data() + SPEC_SPECTRUM_LEN, s.begin());
            std::string warning;
            // `gain_code` is this lambda's own copy and is passed by reference: -1 goes in for the
            // automatic gain, and the chosen code comes out. The braces build a SensorChoice by
            // position, and the first two are both strings, so their order matters.
            const auto counts = speclight::python::simulate(s, gain_code, atime, astep, noise_seed,
                                                            {sensor, window, unit_seed}, warning);
            // These counts are ordered by channel identity (F1..F8, NIR, Clear), whereas _measure
            // expects them by channel position. They have to be rearranged to the calibration's
            // channel order before they are measured.
            py::array_t<uint32_t> out(SPEC_CHANNEL_COUNT);
            std::copy(counts.begin(), counts.end(), out.mutable_data());
            // Both `gain_code` and `warning` have been filled by the call above, so the tuple must
            // be made after it.
            return py::make_tuple(out, gain_code, warning);
        },
        py::arg("irradiance"), py::arg("gain_code"), py::arg("atime"), py::arg("astep"),
        py::arg("noise_seed"), py::arg("sensor"), py::arg("window"), py::arg("unit_seed"));

    m.def(
        "_fit_files",
        [](const std::string& training, const std::string& masks, const py::dict& options) {
            // The options are converted before the release below, because a py::dict must not be
            // touched without the interpreter.
            const auto o = fit_options(options);
            speclight::python::FitOutcome f;
            {
                const py::gil_scoped_release release;
                f = speclight::python::fit_files(training, masks, o);
            }
            return fit_result(f);
        },
        py::arg("training"), py::arg("masks"), py::arg("options"));
    m.def(
        "_fit_arrays",
        [](const py::dict& training, const py::dict& masks, const py::dict& options) {
            const auto o = fit_options(options);
            // Training and masks share one format and the same checks. All three dicts are turned
            // into C++ values first, so a malformed one raises before any fitting starts.
            const auto t = reference_arrays(training);
            const auto k = reference_arrays(masks);
            speclight::python::FitOutcome f;
            {
                const py::gil_scoped_release release;
                f = speclight::python::fit_arrays(t, k, o);
            }
            return fit_result(f);
        },
        py::arg("training"), py::arg("masks"), py::arg("options"));
    m.def(
        "_trim_files",
        [](const std::string& golden, const std::string& counts,
           const std::vector<std::string>& sources, std::optional<double> lux,
           const std::string& sensor, const std::string& window, std::optional<uint64_t> unit_seed,
           const std::string& golden_path, const std::optional<py::dict>& golden_arrays,
           const std::string& out) {
            // Converted before the release, as it may hold a Python dict of the golden unit's
            // readings.
            const auto g = golden_readings(golden_path, golden_arrays);
            speclight::python::TrimOutcome t;
            {
                const py::gil_scoped_release release;
                // The sensor, window and unit seed describe the golden unit's model, not the unit
                // being trimmed, whose readings come from `counts`.
                t = speclight::python::trim_files(golden, counts, sources, lux,
                                                  {sensor, window, unit_seed}, g, out);
            }
            return trim_result(t);
        },
        py::arg("golden"), py::arg("reference_counts"), py::arg("sources"), py::arg("lux"),
        py::arg("sensor"), py::arg("window"), py::arg("unit_seed"), py::arg("golden_path"),
        py::arg("golden_arrays"), py::arg("out"));
    m.def(
        "_trim_arrays",
        [](const std::string& golden, const py::dict& readings,
           const std::vector<std::string>& sources, std::optional<double> lux,
           const std::string& sensor, const std::string& window, std::optional<uint64_t> unit_seed,
           const std::string& golden_path, const std::optional<py::dict>& golden_arrays,
           const std::string& out) {
            // The unit's readings and the golden unit's pass through the same conversion and are
            // then handed over as separate arguments; exchanging them would trim the wrong way
            // round.
            const auto r = unit_readings(readings);
            const auto g = golden_readings(golden_path, golden_arrays);
            speclight::python::TrimOutcome t;
            {
                const py::gil_scoped_release release;
                t = speclight::python::trim_arrays(golden, r, sources, lux,
                                                   {sensor, window, unit_seed}, g, out);
            }
            return trim_result(t);
        },
        py::arg("golden"), py::arg("readings"), py::arg("sources"), py::arg("lux"),
        py::arg("sensor"), py::arg("window"), py::arg("unit_seed"), py::arg("golden_path"),
        py::arg("golden_arrays"), py::arg("out"));

    m.def(
        "_format_shortest",
        [](const py::array_t<double, py::array::c_style | py::array::forcecast>& v) {
            return formatted<double>(v, speclight::python::format_shortest);
        },
        py::arg("values"));
    m.def(
        "_format_float9",
        [](const py::array_t<float, py::array::c_style | py::array::forcecast>& v) {
            // The argument type narrows doubles to float before formatting, so the text shows the
            // value as the packed record holds it: 0.1 becomes 0.100000001.
            return formatted<float>(v, speclight::python::format_float9);
        },
        py::arg("values"));
    m.def(
        "_csv_field", [](const std::string& t) { return text(speclight::python::csv_field(t)); },
        py::arg("text"));
    m.def("_set_data_dir", &speclight::python::set_data_dir, py::arg("dir"));
    m.def("_data_dir", &speclight::python::data_dir);
    m.def("_library_version", []() {
        spec_library_version_t v{};
        spec_get_library_version(&v);
        // A tuple of numbers compares correctly in Python, where (1, 10, 0) is later than (1, 9,
        // 0); as text the order would be reversed.
        return py::make_tuple(v.major, v.minor, v.patch);
    });
}
