// Reading the tool's CSV files: every fault is reported with its file, line and field.
#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"
#include "common/escape.h"
#include "common/tool_error.h"
#include "io/csv_table.h"
#include "io/spectrum_file.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

// The spectrum test calls this twice for each case, once to open the file and once to build the
// expected message, because the reported path must match the one passed in.
std::string fixture(const std::string& name) {
    return std::string(SPECLIGHT_TEST_DIR) + "/tools/fixtures/" + name;
}

using test::error_of;

TEST(CsvTable, ReadsQuotedFieldsCommentsAndCrlf) {
    const CsvTable table = CsvTable::parse(
        "# a comment\r\nname, value ,note\r\n\r\nA,1.5,\"x, \"\"y\"\"\"\r\nB , -2e3 ,\n",
        "mem.csv");
    ASSERT_EQ(table.header(), (std::vector<std::string>{"name", "value", "note"}));
    ASSERT_EQ(table.rows().size(), 2u);
    EXPECT_EQ(table.rows()[0].line, 4);
    EXPECT_EQ(table.text(table.rows()[0], 2), "x, \"y\"");
    // Blanks around an unquoted field are dropped, as in the header's ' value '. 'B ' reads as
    // 'B', and ' -2e3 ' still parses as a number.
    EXPECT_EQ(table.text(table.rows()[1], 0), "B");
    EXPECT_EQ(table.number(table.rows()[1], 1), -2000.0);
    // A doubled quote is one quote and no end of the field: a name as the tool writes it,
    // with quotes and a comma, reads back whole.
    const std::string name = "box \"A\", 1";
    EXPECT_EQ(CsvTable::parse("name\n" + csv_field(name) + "\n", "t.csv").rows()[0].fields,
              std::vector<std::string>{name});
}

// Column indexes in calls start at 0 while the fields in messages start at 1, so index 1 is
// reported as 'field 2 (value)'.
TEST(CsvTable, ReportsFileLineAndField) {
    struct Case {
        const char* name;
        const char* text;
        const char* message;
    } const kCases[] = {
        {"text in a number field", "name,value\nA,1\nB,abc\n",
         "t.csv:3: field 2 (value): 'abc' is not a number"},
        {"number with trailing text", "name,value\nA,1.5x\n",
         "t.csv:2: field 2 (value): '1.5x' is not a number"},
        {"empty number field", "name,value\nA,\n", "t.csv:2: field 2 (value): '' is not a number"},
        {"short row", "name,value\nA\n", "t.csv:2: 1 field, but the header has 2 columns"},
        {"open quote", "name,value\n\"A,1\n",
         "t.csv:2: field 1 (name): a quoted field is not closed"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] {
                      const CsvTable table = CsvTable::parse(c.text, "t.csv");
                      for (const CsvRow& row : table.rows()) table.number(row, 1);
                  }),
                  c.message);
    }
}

TEST(CsvTable, IntegerFieldsAreWholeAndInRange) {
    const CsvTable table = CsvTable::parse("gain\n11\n2.5\n", "t.csv");
    EXPECT_EQ(error_of([&] { table.integer(table.rows()[0], 0, 0, 10); }),
              "t.csv:2: field 1 (gain): 11 is outside 0..10");
    EXPECT_EQ(error_of([&] { table.integer(table.rows()[1], 0, 0, 10); }),
              "t.csv:3: field 1 (gain): '2.5' is not a whole number");
}

TEST(CsvTable, MissingColumnNamesTheHeaderLine) {
    const CsvTable table = CsvTable::parse("# note\nname,value\nA,1\n", "t.csv");
    EXPECT_EQ(error_of([&] { table.column("gain"); }), "t.csv:2: no column 'gain' in the header");
}

// Faults in a row carry its line and field. The two coverage faults concern the whole file, so
// their messages have no line number.
TEST(SpectrumFile, RejectsGapsOrderAndShortCoverage) {
    struct Case {
        const char* file;
        const char* message;  // after the path
    } const kCases[] = {
        {"missing_wavelength.csv",
         ":77: field 1 (wavelength_nm): wavelength 456 nm follows 454 nm; 455 nm is missing "
         "(spectra are tabulated at every nanometre)"},
        {"text_in_number.csv", ":122: field 2 (value): 'abc' is not a number"},
        {"decreasing_wavelength.csv",
         ":102: field 1 (wavelength_nm): wavelength 478 nm follows 479 nm; wavelengths must "
         "rise by 1 nm from row to row"},
        {"fractional_wavelength.csv",
         ":222: field 1 (wavelength_nm): wavelength '600.5' is not a whole number of "
         "nanometres"},
        {"ends_at_700nm.csv",
         ": the spectrum covers 380..700 nm; it must cover at least 380..780 nm"},
        {"starts_at_381nm.csv",
         ": the spectrum covers 381..780 nm; it must cover at least 380..780 nm"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(error_of([&] { read_spectrum_file(fixture(c.file)); }),
                  fixture(c.file) + c.message);
    }
}

TEST(SpectrumFile, TakesAHeaderlessFileAndZeroBeyondItsEnd) {
    // Each value equals its wavelength, so a result shows directly which nanometre it came from.
    std::string text;
    for (int nm = 370; nm <= 790; ++nm)
        text += std::to_string(nm) + "," + std::to_string(nm) + "\n";
    const std::string path = test::make_temp_dir("csv") + "/headerless_spectrum.csv";
    {
        FILE* file = std::fopen(path.c_str(), "w");
        // The fatal assertion leaves the test here, before a null stream could reach fputs.
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        // Closing flushes the buffered text, which must happen before the file is read back.
        std::fclose(file);
    }
    const SpectrumFile spectrum = read_spectrum_file(path);
    EXPECT_EQ(spectrum.first_nm, 370);
    EXPECT_EQ(spectrum.last_nm, 790);
    // Index 0 is 380 nm although the file starts at 370, so index i holds 380 + i nm: 410 is 790
    // nm, the last row, and 411 is the first beyond it.
    EXPECT_EQ(spectrum.values[0], 380.0);
    EXPECT_EQ(spectrum.values[410], 790.0);
    EXPECT_EQ(spectrum.values[411], 0.0);
    EXPECT_EQ(spectrum.values[620], 0.0);
}

}  // namespace
}  // namespace speclight::host
