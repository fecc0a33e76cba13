// The calibration loader against small variations of one valid file: for each defect of
// the shared table (support/calibration_defects), exactly which fields of a sentinel-filled
// record the load may change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "speclight.h"
#include "support/calibration_defects.h"
#include "support/calibration_writer.h"
#include "support/log_capture.h"
#include "support/scoped_locale.h"
#include "support/temp_dir.h"

namespace {

using speclight::test::CalibrationDefect;
using speclight::test::CalibrationDescription;
using speclight::test::LogCapture;
using speclight::test::new_record;
using speclight::test::record_as_loaded;
using speclight::test::RecordPtr;
using speclight::test::TempDir;

// Repeated over an int32_t this byte gives a negative number, which cannot be mistaken for a
// channel index from 0 to 9; over a double it gives a tiny negative number, not a NaN.
constexpr uint8_t kSentinel = 0xA5;
constexpr uint32_t kSentinelCount = 0xA5A5A5A5u;

// Filled bytewise like the record itself, because expect_same_array compares bit patterns; a
// decimal literal would have to reproduce exactly those bits.
double sentinel_double() {
    double value;
    std::memset(&value, kSentinel, sizeof value);
    return value;
}

int32_t sentinel_int() {
    int32_t value;
    std::memset(&value, kSentinel, sizeof value);
    return value;
}

// A block as an earlier load into the same record would have left it.
spec_light_source_mask_t* earlier_block() {
    // Room for a single mask, zero-filled apart from the name. The caller's record takes
    // ownership, and a load that replaces or drops the masks has to release it.
    auto* block =
        static_cast<spec_light_source_mask_t*>(std::calloc(1, sizeof(spec_light_source_mask_t)));
    std::strcpy(block->name, "from an earlier load");
    return block;
}

// Every byte the sentinel, holding the block of an earlier load.
RecordPtr sentinel_record() {
    RecordPtr record = new_record(kSentinel);
    // The fill byte does not make a usable pointer, so a real block goes in before any load that
    // may release it. The count stays at the sentinel and does not describe this one-mask block;
    // never walk the block by it.
    record->masks = earlier_block();
    record->mask_count = kSentinelCount;
    return record;
}

// Spreads one record over the loader's separate arguments. The last four go by address: the two
// scalars are written through them, and masks and mask_count are also replaced, so the caller's
// record holds the new block afterwards.
int32_t load(const std::string& path, spec_param_from_xml_t& r) {
    return spec_param_load_from_xml(path.c_str(), r.channel_config, r.white_balance_data,
                                    r.calibration_matrix, r.spec_value_scaling,
                                    r.x_talk_nir_clear_to_fx, r.lux_corr_coeff, &r.a_gain,
                                    &r.flicker_sample_rate, &r.masks, &r.mask_count);
}

// The fate of the pointer and count is stated apart from the other fields, since the address of a
// newly loaded block cannot be predicted and its contents have to be compared instead.
enum class Masks {
    kKept,      // the earlier block and the count stay as they were
    kReleased,  // null and 0 (the earlier block released)
    kLoaded,    // a new block with the file's masks
};

// What the record holds after a load: starts as the untouched sentinel record; a case
// copies into it the parts that the load stores and adjusts single fields.
class Expectation {
  public:
    // Two records work together: file_ holds what a full load of this description gives, want_
    // starts as all sentinel. Each chained method copies one field from the first to the second,
    // so a field that no case names is expected to stay untouched.
    explicit Expectation(const CalibrationDescription& file)
        : file_(record_as_loaded(file)), want_(new_record(kSentinel)) {}

    // Change single entries through this only after the chained calls: each of those copies a
    // whole field and would overwrite an earlier adjustment.
    spec_param_from_xml_t& want() { return *want_; }
    const spec_param_from_xml_t& file() const { return *file_; }
    // An expectation on which neither masks_loaded nor masks_released is called demands that the
    // earlier block survive, as the case without light_sources does by calling root() alone.
    Masks masks = Masks::kKept;
    // Read only when masks is kLoaded. The entries are copies, so a case can edit them without
    // changing file_.
    std::vector<spec_light_source_mask_t> mask_contents;

    Expectation& a_gain() {
        want_->a_gain = file_->a_gain;
        return *this;
    }
    Expectation& flicker_sample_rate() {
        want_->flicker_sample_rate = file_->flicker_sample_rate;
        return *this;
    }
    Expectation& channel_config() {
        // These entries are int32_t, so the copy template below, which takes arrays of double,
        // cannot serve this field.
        std::memcpy(want_->channel_config, file_->channel_config, sizeof want_->channel_config);
        return *this;
    }
    Expectation& white_balance_data() { return copy(&spec_param_from_xml_t::white_balance_data); }
    Expectation& calibration_matrix() { return copy(&spec_param_from_xml_t::calibration_matrix); }
    Expectation& spec_value_scaling() { return copy(&spec_param_from_xml_t::spec_value_scaling); }
    Expectation& x_talk_nir_clear_to_fx() {
        return copy(&spec_param_from_xml_t::x_talk_nir_clear_to_fx);
    }
    Expectation& lux_corr_coeff() { return copy(&spec_param_from_xml_t::lux_corr_coeff); }
    // Everything before "light_sources".
    Expectation& root() {
        // Listed in the order in which the load stores them. A case that aborts midway names just
        // the leading part of this chain: a bad white balance list leaves a_gain,
        // flicker_sample_rate and channel_config stored and everything after it at the sentinel.
        return a_gain()
            .flicker_sample_rate()
            .channel_config()
            .white_balance_data()
            .calibration_matrix()
            .spec_value_scaling()
            .x_talk_nir_clear_to_fx()
            .lux_corr_coeff();
    }
    Expectation& masks_loaded() {
        masks = Masks::kLoaded;
        // With a count of 0 the range is empty, and the expectation becomes a load that succeeded
        // with no masks, which differs from masks_released.
        mask_contents.assign(file_->masks, file_->masks + file_->mask_count);
        return *this;
    }
    Expectation& masks_released() {
        masks = Masks::kReleased;
        return *this;
    }
    Expectation& everything() { return root().masks_loaded(); }

  private:
    // N is deduced from the member's declared type, so the copied size follows the field: ten
    // numbers for a channel list, four for the lux coefficients.
    template <std::size_t N>
    Expectation& copy(double (spec_param_from_xml_t::*field)[N]) {
        std::memcpy(want_.get()->*field, file_.get()->*field, sizeof(double) * N);
        return *this;
    }

    RecordPtr file_;
    RecordPtr want_;
};

// Compares bytes, not values: a NaN then matches the same NaN, -0.0 differs from 0.0, and sentinel
// entries are checked exactly. The type T must have no padding, or equal values could be reported
// as different.
template <typename T>
void expect_same_array(const char* field, const T* want, const T* got, std::size_t count) {
    int reported = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (std::memcmp(&want[i], &got[i], sizeof(T)) == 0) continue;
        // The increment runs for every difference though only the first three are printed, so the
        // total below is complete. Three differences print three lines; four print three lines and
        // "4 entries differ".
        if (reported++ < 3) {
            ADD_FAILURE() << field << "[" << i << "]: expected " << want[i] << ", got " << got[i];
        }
    }
    if (reported > 3) ADD_FAILURE() << field << ": " << reported << " entries differ";
}

// Leaves out masks and mask_count, which expect_masks handles, because a correct load gives a
// block at another address than the expected record's.
void expect_fields(const spec_param_from_xml_t& want, const spec_param_from_xml_t& got) {
    expect_same_array("channel_config", want.channel_config, got.channel_config,
                      SPEC_CHANNEL_COUNT);
    expect_same_array("white_balance_data", want.white_balance_data, got.white_balance_data,
                      SPEC_CHANNEL_COUNT);
    expect_same_array("calibration_matrix", want.calibration_matrix, got.calibration_matrix,
                      SPEC_SPECTRUM_LEN * SPEC_CHANNEL_COUNT);
    expect_same_array("spec_value_scaling", want.spec_value_scaling, got.spec_value_scaling,
                      SPEC_CHANNEL_COUNT);
    expect_same_array("x_talk_nir_clear_to_fx", want.x_talk_nir_clear_to_fx,
                      got.x_talk_nir_clear_to_fx, SPEC_CHANNEL_COUNT);
    expect_same_array("lux_corr_coeff", want.lux_corr_coeff, got.lux_corr_coeff, 4);
    EXPECT_EQ(want.a_gain, got.a_gain) << "a_gain";
    EXPECT_EQ(want.flicker_sample_rate, got.flicker_sample_rate) << "flicker_sample_rate";
}

// The earlier pointer matters only for kKept, where it must be the very same address. Callers that
// expect loaded or released masks may pass null. It is never dereferenced, as the block may be
// gone by now.
void expect_masks(const Expectation& e, const spec_light_source_mask_t* earlier,
                  const spec_param_from_xml_t& got) {
    switch (e.masks) {
        case Masks::kKept:
            EXPECT_EQ(got.masks, earlier);
            EXPECT_EQ(got.mask_count, kSentinelCount);
            return;
        case Masks::kReleased:
            EXPECT_EQ(got.masks, nullptr);
            EXPECT_EQ(got.mask_count, 0u);
            return;
        case Masks::kLoaded:
            break;
    }
    // Fatal on purpose of the loop below: a smaller count would make it read past the loaded
    // block. ASSERT_EQ leaves this function only, and the calling test goes on.
    ASSERT_EQ(got.mask_count, e.mask_contents.size());
    // For a file without masks the pointer is left unchecked, so the loader may give null or an
    // empty block.
    if (got.mask_count > 0) {
        ASSERT_NE(got.masks, nullptr);
    }
    for (std::size_t k = 0; k < e.mask_contents.size(); ++k) {
        SCOPED_TRACE("mask " + std::to_string(k));
        const spec_light_source_mask_t& want = e.mask_contents[k];
        const spec_light_source_mask_t& mask = got.masks[k];
        // The whole text array is compared, including the bytes behind the terminator, so
        // leftovers there fail the test where a string comparison would pass.
        EXPECT_EQ(std::memcmp(want.type, mask.type, SPEC_MASK_TEXT_LEN), 0)
            << "type: expected \"" << want.type << "\", got \"" << mask.type << "\"";
        EXPECT_EQ(std::memcmp(want.name, mask.name, SPEC_MASK_TEXT_LEN), 0)
            << "name: expected \"" << want.name << "\", got \"" << mask.name << "\"";
        expect_same_array("cct", &want.cct, &mask.cct, 1);
        expect_same_array("spectrum", want.spectrum, mask.spectrum, SPEC_VISIBLE_LEN);
    }
}

// Returns null for a name that is not in the table; the caller has to check before using the
// result.
const CalibrationDefect* find_defect(const char* name) {
    for (const CalibrationDefect& d : speclight::test::calibration_defects()) {
        if (std::strcmp(d.name, name) == 0) return &d;
    }
    return nullptr;
}

// What the loader stores for each defect of the shared table (support/calibration_defects),
// keyed by the defect's name.
struct LoaderExpectation {
    const char* defect;
    // A plain function pointer, so the lambdas in the table cannot capture anything; whatever they
    // need comes from the Expectation they receive.
    void (*expect)(Expectation&);
};

// Two kinds of failure recur here. An absent element or a wrong number of items leaves the
// affected entries at the sentinel while the load goes on to the masks; an item that cannot be
// converted aborts the load, keeps what was stored before it and releases the masks.
const LoaderExpectation kExpectations[] = {
    {"complete file", [](Expectation& e) { e.everything(); }},
    // The version gates the whole file: the load aborts before anything is stored.
    {"version 0.2", [](Expectation& e) { e.masks_released(); }},
    {"version followed by a space", [](Expectation& e) { e.masks_released(); }},
    {"version absent", [](Expectation& e) { e.masks_released(); }},
    // Number lists.
    {"white balance of ten numbers and a trailing comma", [](Expectation& e) { e.everything(); }},
    {"white balance of nine numbers",
     [](Expectation& e) {
         // Nine numbers are stored at indexes 0 to 8. Index 9 has to be set back to the sentinel
         // because everything() copied a whole list.
         e.everything();
         e.want().white_balance_data[9] = sentinel_double();
     }},
    {"white balance whose third item is empty",
     [](Expectation& e) {
         // Numbers are stored one by one as they are converted: two reach the record before the
         // empty third item aborts, and indexes 2 to 9 as well as all later fields keep the
         // sentinel.
         e.a_gain().flicker_sample_rate().channel_config().masks_released();
         e.want().white_balance_data[0] = 0.5;
         e.want().white_balance_data[1] = 0.25;
     }},
    {"line breaks after commas", [](Expectation& e) { e.everything(); }},
    {"two numbers with a line break but no comma",
     [](Expectation& e) {
         e.everything();
         // The two numbers without a comma between them count as one item and yield one value, so
         // nine values fill indexes 0 to 8 and the last entry is never written.
         const double shifted[] = {0.5, 2, 3, 4, 5, 6, 7, 8, 9};
         for (int i = 0; i < 9; ++i) e.want().white_balance_data[i] = shifted[i];
         e.want().white_balance_data[9] = sentinel_double();
     }},
    {"number followed by letters",
     [](Expectation& e) {
         // Conversion stops at the first letter and keeps the number before it, so this item is no
         // failure and the rest of the file loads.
         e.everything();
         e.want().white_balance_data[0] = 1.5;
     }},
    {"letters only",
     [](Expectation& e) { e.a_gain().flicker_sample_rate().channel_config().masks_released(); }},
    {"spaces only",
     [](Expectation& e) {
         e.a_gain().flicker_sample_rate().channel_config().masks_released();
         e.want().white_balance_data[0] = 1.0;
     }},
    {"1e39 is outside single precision",
     [](Expectation& e) {
         // The largest single-precision number is about 3.4e38, so 1e39 fails. The three items
         // before it are already stored as 1, 2 and 3.
         e.a_gain().flicker_sample_rate().channel_config().masks_released();
         for (int i = 0; i < 3; ++i) e.want().white_balance_data[i] = i + 1.0;
     }},
    {"1e-50 underflows single precision",
     [](Expectation& e) { e.a_gain().flicker_sample_rate().channel_config().masks_released(); }},
    {"0.1 passes through single precision",
     [](Expectation& e) {
         // The single-precision number nearest to 0.1, widened to double, is 0.10000000149011612.
         // The same rounding applies to a mask's cct, so both are adjusted.
         e.everything();
         e.want().white_balance_data[0] = 0.10000000149011612;
         e.mask_contents[1].cct = 0.10000000149011612;
     }},
    {"whitespace, signs, hexadecimal, infinity, NaN",
     [](Expectation& e) {
         e.everything();
         // Bit comparison makes this strict: the sign of -0.0 and the exact bit pattern of the
         // quiet NaN must both survive the conversion.
         const double inf = std::numeric_limits<double>::infinity();
         const double values[] = {
             25.0, -3.0, 16.0, -inf, inf, std::numeric_limits<double>::quiet_NaN(),
             -0.0, 0.75, 1.0,  0.5};
         for (int i = 0; i < 10; ++i) e.want().white_balance_data[i] = values[i];
     }},
    {"matrix absent",
     [](Expectation& e) {
         // An absent element is skipped: the matrix alone keeps the sentinel. The empty scaling
         // element further down is present but has nothing to convert, and that aborts.
         e.a_gain().flicker_sample_rate().channel_config().white_balance_data();
         e.spec_value_scaling().x_talk_nir_clear_to_fx().lux_corr_coeff().masks_loaded();
     }},
    {"five lux coefficients",
     [](Expectation& e) {
         // The destination has four entries, so the first four numbers are stored and the fifth
         // must not be written behind them.
         e.everything();
         for (int i = 0; i < 4; ++i) e.want().lux_corr_coeff[i] = i + 1.0;
     }},
    {"empty scaling element",
     [](Expectation& e) {
         e.a_gain()
             .flicker_sample_rate()
             .channel_config()
             .white_balance_data()
             .calibration_matrix()
             .masks_released();
     }},
    // Channel map.
    {"channel names with a space before each", [](Expectation& e) { e.everything(); }},
    {"channel names in reverse order",
     [](Expectation& e) {
         e.everything();
         for (int i = 0; i < 10; ++i) e.want().channel_config[i] = 9 - i;
     }},
    {"F10 names F1, two names give the earlier channel",
     [](Expectation& e) {
         // A name is recognised inside a longer item, so "F10" yields channel 0, the one for F1.
         // Where an item holds two names, the channel with the lower index wins, here 1.
         e.everything();
         e.want().channel_config[5] = 0;
         e.want().channel_config[8] = 1;
     }},
    {"lower-case clear is no channel",
     [](Expectation& e) {
         e.everything();
         e.want().channel_config[9] = sentinel_int();
     }},
    {"nine channel names",
     [](Expectation& e) {
         // Unlike a number list, the channel map is all or nothing: with any count other than ten
         // no entry is stored, though the load continues.
         e.everything();
         for (int32_t& entry : e.want().channel_config) entry = sentinel_int();
     }},
    {"eleven channel names",
     [](Expectation& e) {
         e.everything();
         for (int32_t& entry : e.want().channel_config) entry = sentinel_int();
     }},
    {"channel map absent",
     [](Expectation& e) {
         e.everything();
         for (int32_t& entry : e.want().channel_config) entry = sentinel_int();
     }},
    // Integers keep their low bits.
    {"a_gain 300 keeps its low 8 bits",
     [](Expectation& e) {
         // 300 - 256 = 44.
         e.everything();
         e.want().a_gain = 44;
     }},
    {"integers skip whitespace and ignore what follows",
     [](Expectation& e) {
         e.everything();
         e.want().a_gain = 7;
         e.want().flicker_sample_rate = 4464;  // 70000 - 65536
     }},
    {"empty a_gain", [](Expectation& e) { e.masks_released(); }},
    {"a_gain outside 32 bits", [](Expectation& e) { e.masks_released(); }},
    {"a_gain absent",
     [](Expectation& e) {
         // Absence is tolerated and the field keeps its earlier value, whereas an empty or
         // out-of-range a_gain aborts the load before anything is stored.
         e.everything();
         e.want().a_gain = kSentinel;
     }},
    {"flicker_sample_rate absent",
     [](Expectation& e) {
         e.everything();
         std::memset(&e.want().flicker_sample_rate, kSentinel, sizeof(int16_t));
     }},
    // Masks.
    {"no masks", [](Expectation& e) { e.everything(); }},
    {"no light_sources", [](Expectation& e) { e.root(); }},
    {"texts are cut at 511 bytes and never trimmed",
     [](Expectation& e) {
         e.everything();
         std::memset(e.mask_contents[0].type, 't', 511);
         e.mask_contents[0].type[511] = '\0';
     }},
    {"mask cct not a number", [](Expectation& e) { e.root().masks_released(); }},
    {"mask without type and cct",
     [](Expectation& e) {
         // The loader's block starts zero-filled, so a mask's absent parts come out as empty text
         // and 0, never as the sentinel.
         e.everything();
         std::memset(e.mask_contents[1].type, 0, SPEC_MASK_TEXT_LEN);
         e.mask_contents[1].cct = 0.0;
     }},
    {"mask spectrum of 400 numbers",
     [](Expectation& e) {
         e.everything();
         for (int i = 0; i < 400; ++i) e.mask_contents[0].spectrum[i] = 2.0;
         e.mask_contents[0].spectrum[400] = 0.0;  // the block is zero-filled
     }},
    {"text of an element that starts with a comment is empty",
     [](Expectation& e) {
         e.everything();
         std::memset(e.mask_contents[0].name, 0, SPEC_MASK_TEXT_LEN);
     }},
};

class CalibrationLoader : public ::testing::Test {
  protected:
    TempDir dir_;
};

// The next test walks kExpectations only, so a defect added to the shared table without an entry
// here would go unexercised unnoticed. Comparing the names in both directions prevents that, and
// also catches a misspelt key.
TEST_F(CalibrationLoader, ExpectsEveryDefectOfTheSharedTable) {
    std::vector<std::string> keyed;
    for (const LoaderExpectation& e : kExpectations) keyed.push_back(e.defect);
    const speclight::test::DefectNameMismatch mismatch =
        speclight::test::compare_defect_names(keyed);
    EXPECT_EQ(mismatch.unknown, std::vector<std::string>{}) << "expectations of no defect";
    EXPECT_EQ(mismatch.missing, std::vector<std::string>{}) << "defects without expectation";
}

TEST_F(CalibrationLoader, StoresExactlyWhatTheFileAllows) {
    for (const LoaderExpectation& c : kExpectations) {
        SCOPED_TRACE(c.defect);
        const CalibrationDefect* defect = find_defect(c.defect);
        // Ends the whole test, not just this case, so the remaining table entries do not run.
        ASSERT_NE(defect, nullptr);
        CalibrationDescription file = speclight::test::with_defect(*defect);
        const std::string path = dir_.file("calibration.xml");
        speclight::test::write_calibration_file(path, file);

        // Built from the description with the defect already applied, which is why cases whose
        // change the loader should read normally need nothing beyond everything().
        Expectation expected(file);
        c.expect(expected);

        RecordPtr record = sentinel_record();
        // Noted before the load, which may release the block and overwrite the pointer; afterwards
        // only the address is compared.
        const spec_light_source_mask_t* earlier = record->masks;
        LogCapture log;
        EXPECT_EQ(load(path, *record), defect->loader_result);
        EXPECT_TRUE(log.entries().empty()) << "the loader logs nothing";
        expect_fields(expected.want(), *record);
        expect_masks(expected, earlier, *record);
    }
}

// Files the loader cannot use at all: nothing of the record is touched.
TEST_F(CalibrationLoader, UnusableFileLeavesRecordUntouched) {
    CalibrationDescription other_root = speclight::test::typical_calibration();
    other_root.root_name = "calibration";
    struct Unusable {
        const char* name;
        std::string path;
    } const cases[] = {
        {"missing file", dir_.file("absent.xml")},
        {"other root element",
         dir_.write("root.xml", speclight::test::calibration_xml(other_root))},
        {"not well formed", dir_.write("broken.xml", "<calibration_data><version>0.1</version>")},
        {"empty file", dir_.write("empty.xml", "")},
        {"a folder", dir_.path()},
    };
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.name);
        RecordPtr record = sentinel_record();
        const spec_light_source_mask_t* earlier = record->masks;
        EXPECT_EQ(load(c.path, *record), SPEC_ERR_CONFIG);
        // No method is called on it, so every field is expected at the sentinel and the earlier
        // block in place. The description passed in has no effect on the result.
        Expectation untouched(speclight::test::typical_calibration());
        expect_fields(untouched.want(), *record);
        expect_masks(untouched, earlier, *record);
    }
}

TEST_F(CalibrationLoader, NullArgumentsAreRefusedBeforeReading) {
    const std::string path = dir_.file("calibration.xml");
    // The file is valid and complete, so a refusal can only come from the null argument.
    speclight::test::write_calibration_file(path, speclight::test::typical_calibration());
    // One record serves all five calls: a refused call may not change it, so it must still be
    // pristine for the next.
    RecordPtr r = sentinel_record();
    const spec_light_source_mask_t* earlier = r->masks;
    auto load_without = [&](int missing) {
        return spec_param_load_from_xml(
            missing == 0 ? nullptr : path.c_str(), r->channel_config, r->white_balance_data,
            r->calibration_matrix, r->spec_value_scaling, r->x_talk_nir_clear_to_fx,
            r->lux_corr_coeff, missing == 1 ? nullptr : &r->a_gain,
            missing == 2 ? nullptr : &r->flicker_sample_rate, missing == 3 ? nullptr : &r->masks,
            missing == 4 ? nullptr : &r->mask_count);
    };
    const char* names[] = {"path", "a_gain", "flicker_sample_rate", "masks", "mask_count"};
    for (int missing = 0; missing < 5; ++missing) {
        SCOPED_TRACE(names[missing]);
        EXPECT_EQ(load_without(missing), SPEC_ERR_PARAM);
        Expectation untouched(speclight::test::typical_calibration());
        expect_fields(untouched.want(), *r);
        expect_masks(untouched, earlier, *r);
    }
}

// A null list destination counts as a failed element; the other lists still load.
TEST_F(CalibrationLoader, NullDestinationFailsOnlyItsElement) {
    const CalibrationDescription file = speclight::test::typical_calibration();
    const std::string path = dir_.file("calibration.xml");
    speclight::test::write_calibration_file(path, file);
    RecordPtr r = sentinel_record();
    // The channel map and the matrix have no destination. The result is an error even though the
    // masks load, so SPEC_ERR_CONFIG alone does not tell a caller that the load aborted.
    EXPECT_EQ(spec_param_load_from_xml(path.c_str(), nullptr, r->white_balance_data, nullptr,
                                       r->spec_value_scaling, r->x_talk_nir_clear_to_fx,
                                       r->lux_corr_coeff, &r->a_gain, &r->flicker_sample_rate,
                                       &r->masks, &r->mask_count),
              SPEC_ERR_CONFIG);
    Expectation expected(file);
    expected.a_gain().flicker_sample_rate().white_balance_data().spec_value_scaling();
    expected.x_talk_nir_clear_to_fx().lux_corr_coeff().masks_loaded();
    expect_fields(expected.want(), *r);
    expect_masks(expected, nullptr, *r);
}

// Without a mask block the load aborts: nothing is written through the missing block.
TEST_F(CalibrationLoader, MaskBlockAllocationFailureAborts) {
    const CalibrationDescription file = speclight::test::typical_calibration();
    const std::string path = dir_.file("calibration.xml");
    speclight::test::write_calibration_file(path, file);
    RecordPtr r = sentinel_record();
    // Armed only after the sentinel record exists and switched back before the expectation is
    // built, so the load alone runs with the failure. The count has to be read before
    // fail_allocation is called again.
    speclight::platform::testing::fail_allocation(1);
    EXPECT_EQ(load(path, *r), SPEC_ERR_CONFIG);
    const long allocations = speclight::platform::testing::allocation_count();
    speclight::platform::testing::fail_allocation(0);
    EXPECT_EQ(allocations, 1) << "the mask block is the loader's only heap block";
    Expectation expected(file);
    // The fields before the masks are already stored when the allocation fails, and the earlier
    // block is released all the same, leaving null and 0.
    expected.root().masks_released();
    expect_fields(expected.want(), *r);
    expect_masks(expected, nullptr, *r);
}

// Loading again into the same record replaces its masks (the earlier block is released:
// LeakSanitizer reports it otherwise).
TEST_F(CalibrationLoader, SecondLoadReplacesMasks) {
    CalibrationDescription file = speclight::test::typical_calibration();
    const std::string path = dir_.file("calibration.xml");
    speclight::test::write_calibration_file(path, file);
    // A zeroed record has no earlier block, so the first load starts from null and the second is
    // the one that has to replace something.
    RecordPtr r = new_record(0);
    ASSERT_EQ(load(path, *r), SPEC_OK);
    file.masks.pop_back();
    file.masks[0].name = "second";
    speclight::test::write_calibration_file(path, file);
    ASSERT_EQ(load(path, *r), SPEC_OK);
    // One mask was dropped from the description, so a count left over from the first load would
    // show as 3.
    ASSERT_EQ(r->mask_count, 2u);
    EXPECT_STREQ(r->masks[0].name, "second");
}

// A service that runs under a decimal-comma locale reads the same numbers.
TEST_F(CalibrationLoader, CompleteFileUnderDecimalCommaLocale) {
    // Set before the file is written and the expected record built, so neither of those may follow
    // the locale's decimal comma either.
    speclight::test::ScopedLocale locale;
    SPECLIGHT_USE_DECIMAL_COMMA_OR_SKIP(locale);
    const CalibrationDescription file = speclight::test::typical_calibration();
    const std::string path = dir_.file("calibration.xml");
    speclight::test::write_calibration_file(path, file);
    RecordPtr r = sentinel_record();
    EXPECT_EQ(load(path, *r), SPEC_OK);
    Expectation expected(file);
    expected.everything();
    expect_fields(expected.want(), *r);
    expect_masks(expected, nullptr, *r);
}

}  // namespace
