// The rules every CSV reader of the tool shares (csv_reader.h), tried on each reader:
// the table reader, the samples reader, light lists, training sets and spectrum files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "common/text_util.h"
#include "common/tool_error.h"
#include "io/csv_reader.h"
#include "io/csv_table.h"
#include "io/samples_file.h"
#include "io/spectrum_file.h"
#include "io/training_set.h"
#include "model/light_list.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

// UTF-8 byte-order mark, held as its own std::string. Joining it with + keeps its last escape
// apart from the text that follows: written inside one literal, "\xBFA" would read the A as
// another hex digit.
const std::string kBom = "\xEF\xBB\xBF";
// Column order decides the numbers in the messages below. After one leading column, F1 is field 2,
// NIR field 10 and Clear field 11; a column appended behind these is number 12.
const std::string kCounts = "F1,F2,F3,F4,F5,F6,F7,F8,NIR,Clear";
// Each count equals its position in kCounts, so a count of 10 read back at index 9 shows that
// Clear landed in the last channel. There is no line end here, so callers can end the input on the
// row or add a tail to it.
const std::string kTen = "1,2,3,4,5,6,7,8,9,10";

using test::error_of;

// Every sample of a samples text; a bad line is thrown as the reader worded it.
std::vector<Sample> samples_of(const std::string& text, std::string* warning = nullptr) {
    std::istringstream in(text);
    SamplesReader reader(in, "s.csv", default_channel_order());
    std::vector<Sample> samples;
    Sample sample;
    std::string error;
    for (;;) {
        // The reader reports a bad line by return value and text, not by throwing. Turning it into
        // a ToolError lets error_of treat this reader like the ones that throw by themselves, and
        // ends the loop at the first bad line.
        const SamplesReader::Next next = reader.next(sample, error);
        if (next == SamplesReader::Next::kEnd) break;
        if (next == SamplesReader::Next::kBadLine) throw ToolError(error);
        // Asked after each good sample, so a warning is collected right after the row that caused
        // it. Warnings are joined with a line end behind each; a second one would therefore show
        // up as a second line in the exact comparison of the full-scale test.
        const std::string found = reader.take_warning();
        if (warning != nullptr && !found.empty()) *warning += found + "\n";
        samples.push_back(sample);
    }
    return samples;
}

// A folder with a flat spectrum file, for the lists that name spectra.
std::string list_dir(const std::string& name) {
    const std::string dir = test::make_temp_dir(name);
    Spectrum flat{};
    flat.fill(1.0);
    // The name must stay flat.csv: the training rows below name it without a folder, and it lies
    // beside the list that refers to it.
    write_spectrum_file(dir + "/flat.csv", flat);
    return dir;
}

std::string training_text(const std::string& header_tail, const std::string& row_tail) {
    // Five columns come before the counts, so F1 is column 6, Clear is 15 and the first column of
    // the tail is 16. Both tails start with their own comma or are empty; they have to add the
    // same number of fields, or the row no longer fits the header.
    return "name,spectrum,gain,atime,astep," + kCounts + header_tail + "\nA,flat.csv,9,100,999," +
           kTen + row_tail + "\n";
}

// Each case's text goes through one reader; `message` is what it throws ("" for none).
TEST(ReaderRules, EveryReaderAppliesTheSameRules) {
    using Reader = std::function<void(const std::string& text, const std::string& dir)>;
    const Reader table = [](const std::string& text, const std::string&) {
        CsvTable::parse(text, "t.csv");
    };
    const Reader samples = [](const std::string& text, const std::string&) { samples_of(text); };
    const Reader lights = [](const std::string& text, const std::string& dir) {
        test::write_text(dir + "/lights.csv", text);
        read_light_list(dir + "/lights.csv", LightUse::kModelledCounts);
    };
    const Reader training = [](const std::string& text, const std::string& dir) {
        test::write_text(dir + "/training.csv", text);
        read_reference_samples(dir + "/training.csv", ReferenceKind::kTraining);
    };
    const Reader spectrum = [](const std::string& text, const std::string& dir) {
        test::write_text(dir + "/spectrum.csv", text);
        read_spectrum_file(dir + "/spectrum.csv");
    };
    std::string spectrum_rows;
    for (int nm = 380; nm <= 780; ++nm) spectrum_rows += std::to_string(nm) + ",1\n";
    std::string many_cr_rows = "name," + kCounts + "\r";  // 1.7 MB on one CR-ended "line"
    for (int i = 0; i < 40000; ++i) many_cr_rows += "A," + kTen + "\r";
    std::string trailing_comma_rows;  // a spreadsheet's export
    for (int nm = 380; nm <= 780; ++nm) trailing_comma_rows += std::to_string(nm) + ",1,\n";

    struct Case {
        const char* name;
        const Reader* reader;
        std::string text;
        std::string message;  // the end of the path-qualified message
    } const kCases[] = {
        {"BOM before a comment, table", &table, kBom + "# note\nname,value\nA,1\n", ""},
        {"BOM before a comment, samples", &samples, kBom + "# n\nname," + kCounts + "\nA," + kTen,
         ""},
        {"BOM before the header, light list", &lights,
         kBom + "name,source,lux\nA,planck:2700,100\n", ""},
        {"BOM before the header, training set", &training, kBom + training_text("", ""), ""},
        {"BOM before the rows, spectrum", &spectrum, kBom + spectrum_rows, ""},
        {"duplicate F1, samples", &samples, "name," + kCounts + ",F1\nA," + kTen + ",1\n",
         "s.csv:1: column 'F1' appears twice, at columns 2 and 12"},
        {"duplicate name, samples", &samples, "name," + kCounts + ",name\nA," + kTen + ",B\n",
         "s.csv:1: column 'name' appears twice, at columns 1 and 12"},
        {"duplicate gain, samples", &samples, "gain," + kCounts + ",gain\n1," + kTen + ",2\n",
         "s.csv:1: column 'gain' appears twice, at columns 1 and 12"},
        {"duplicate name, light list", &lights, "name,source,lux,name\nA,planck:2700,100,B\n",
         "lights.csv:1: column 'name' appears twice, at columns 1 and 4"},
        {"duplicate gain, light list", &lights,
         "name,gain,source,lux,gain\nA,1,planck:2700,100,2\n",
         "lights.csv:1: column 'gain' appears twice, at columns 2 and 5"},
        {"duplicate F1, training set", &training, training_text(",F1", ",1"),
         "training.csv:1: column 'F1' appears twice, at columns 6 and 16"},
        {"open quote, samples", &samples, "name," + kCounts + "\n\"A," + kTen + "\n",
         "s.csv:2: field 1 (name): a quoted field is not closed"},
        {"open quote in the last field, light list", &lights,
         "name,source,lux\nA,planck:2700,\"100\n",
         "lights.csv:2: field 3 (lux): a quoted field is not closed"},
        {"a weight of 0, training set", &training, training_text(",weight", ",0"),
         "training.csv:2: field 16 (weight): the weight must be a positive, finite number"},
        {"a weight that is text, light list", &lights,
         "name,source,lux,weight\nA,planck:2700,100,heavy\n",
         "lights.csv:2: field 4 (weight): 'heavy' is not a number"},
        {"a negative weight, light list", &lights, "name,source,lux,weight\nA,planck:2700,100,-2\n",
         "lights.csv:2: field 4 (weight): the weight must be a positive, finite number"},
        {"an empty weight is 1, training set", &training, training_text(",weight", ","), ""},
        {"a gain of AUTO in capitals, light list", &lights,
         "name,source,lux,gain\nA,planck:2700,100,AUTO\n", ""},
        // Names become file names under spectra/.
        {"a name that is a hidden file, light list", &lights, "name,source,lux\n..,planck:2700,1\n",
         "lights.csv:2: field 1 (name): name '..' may not begin with '.' (it names a file)"},
        {"names that differ only in case, light list", &lights,
         "name,source,lux\nA,planck:2700,1\na,planck:3000,1\n",
         "lights.csv:3: field 1 (name): name 'a' is used twice (names are compared without "
         "case: they name files)"},
        // A training set's names are labels: its spectrum column names the files.
        {"names that differ only in case, training set", &training,
         training_text("", "") + "a,flat.csv,9,100,999," + kTen + "\n", ""},
        // Columns a reader does not know are not read: one that is a known column in other
        // case would be left out without a word (every sample at the calibration's gain).
        {"a gain column in other case, samples", &samples,
         "name,Gain," + kCounts + "\nA,3," + kTen + "\n",
         "s.csv:1: column 'Gain' is not 'gain': column names are case-sensitive (rename it "
         "'gain', or to another name if it holds something else)"},
        {"a count column in other case, samples", &samples,
         "name,F1,F2,F3,F4,F5,F6,F7,F8,NIR,clear\nA," + kTen + "\n",
         "s.csv:1: column 'clear' is not 'Clear': column names are case-sensitive (rename it "
         "'Clear', or to another name if it holds something else)"},
        {"a lux column in other case, light list", &lights, "name,source,Lux\nA,planck:2700,1\n",
         "lights.csv:1: column 'Lux' is not 'lux': column names are case-sensitive (rename it "
         "'lux', or to another name if it holds something else)"},
        // A decimal comma without a header reads 545,9 as 545 nm, 9.
        {"a trailing comma, spectrum", &spectrum, trailing_comma_rows, ""},
        {"a decimal comma, spectrum", &spectrum, "380,0,25\n381,0,5\n",
         "spectrum.csv:1: 3 fields; a spectrum file without a header row has two, wavelength "
         "(nm) and value, separated by a comma (decimals take a point)"},
        // Another separator reads as one field: the message says what the line holds.
        {"tabs, spectrum", &spectrum, "wavelength_nm\tvalue\n380\t1\n",
         "spectrum.csv: a spectrum file needs two columns, wavelength (nm) and value (fields are "
         "separated by commas; this line has tabs)"},
        {"semicolons, samples", &samples, "name;F1;F2;F3;F4;F5;F6;F7;F8;NIR;Clear\nA;" + kTen,
         "no header and ten counts per line) (fields are separated by commas; this line has "
         "semicolons)"},
        // Text of another encoding or line end reads as one odd field: named instead.
        {"UTF-16, table", &table, std::string("\xFF\xFEn\0a\0m\0e\0\n\0", 12),
         "t.csv: the text is UTF-16; save it as UTF-8 (or plain ASCII)"},
        {"carriage returns alone, samples", &samples,
         "name," + kCounts + "\rA," + kTen + "\rB," + kTen + "\r",
         "s.csv:1: the lines end in a carriage return alone; they must end in LF or CR LF"},
        {"carriage returns alone, a header and one row, light list", &lights,
         "name,source,lux\r\"A\",planck:2856,500\r",
         "lights.csv:1: the lines end in a carriage return alone; they must end in LF or CR LF"},
        {"carriage returns alone past 1 MiB, samples", &samples, many_cr_rows,
         "s.csv:1: the lines end in a carriage return alone; they must end in LF or CR LF"},
        {"UTF-16 without its mark, table", &table, std::string("n\0a\0m\0e\0\n\0", 10),
         "t.csv: the text is UTF-16; save it as UTF-8 (or plain ASCII)"},
        // CR CR LF is what a text-mode writer makes of CR LF; a CR in a comment or within
        // quotes is text.
        {"CR CR LF line ends, samples", &samples,
         "# a note\r\r\nname," + kCounts + "\r\r\nA," + kTen + "\r\r\n", ""},
        {"a carriage return in a comment and in quotes, samples", &samples,
         "# a\rnote\nname," + kCounts + "\n\"lamp\rA\"," + kTen + "\n", ""},
        // A truth that is not a number is refused: taken as not given, the sample's error
        // would go unreported without a word.
        {"a true lux that is not a number, samples", &samples,
         "name," + kCounts + ",true_lux\nA," + kTen + ",5O\n",
         "s.csv:2: field 12 (true_lux): '5O' is not a number"},
        {"a field more than the header, samples", &samples,
         "name," + kCounts + "\nA," + kTen + ",11\n",
         "s.csv:2: 12 fields, but the header has 11 columns"},
        {"one field", &table, "name,value\nA\n", "t.csv:2: 1 field, but the header has 2 columns"},
        {"one column", &table, "name\nA,1\n", "t.csv:2: 2 fields, but the header has 1 column"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string dir = list_dir("reader_rules");
        const std::string message = error_of([&] { (*c.reader)(c.text, dir); });
        if (c.message.empty()) {
            EXPECT_EQ(message, "");
        } else {
            ASSERT_GE(message.size(), c.message.size()) << message;
            EXPECT_EQ(message.substr(message.size() - c.message.size()), c.message);
        }
    }
}

// A byte-order mark before a header that starts with `name` must not become part of the
// column's name (every sample's name would then be empty).
TEST(ReaderRules, ByteOrderMarkIsNotPartOfTheFirstColumn) {
    const std::vector<Sample> samples = samples_of(kBom + "name," + kCounts + "\nA," + kTen);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].name, "A");
    // Clear is the tenth value of the row, so 10 here shows that the mark did not shift the
    // columns either. The row ends without a line end, which must not lose it.
    EXPECT_EQ(samples[0].counts[9], 10u);
    const CsvTable table = CsvTable::parse(kBom + "name,value\nA,1\n", "t.csv");
    EXPECT_EQ(table.header().front(), "name");
    // A mark only counts at the start of the input.
    EXPECT_EQ(CsvTable::parse("name,value\n" + kBom + "A,1\n", "t.csv").rows()[0].fields[0],
              kBom + "A");
}

TEST(ReaderRules, EmptyAndHeaderOnlySamplesFilesGetTheSameAnswer) {
    // All elements of the braced list must have one type for the range-for to deduce it, hence the
    // explicit std::string around the two plain literals. The inputs are: nothing, a comment and a
    // blank line, a header alone, and a marked header followed by a comment.
    for (const std::string& text :
         {std::string(), std::string("# only a comment\n\n"), "name," + kCounts + "\n",
          kBom + "name," + kCounts + "\n# and a comment\n"}) {
        SCOPED_TRACE(text);
        // The message carries no line number, in contrast to the errors about a particular row.
        EXPECT_EQ(error_of([&] { samples_of(text); }), "s.csv: holds no samples");
    }
}

// Both sides of the line limit, on the line reader and through the readers above it.
TEST(ReaderRules, LinesAreReadUpTo1MiB) {
    const std::string longest(kMaxLineBytes, 'x');
    // The limit applies to the text without its line end: all three endings must give a line of
    // exactly 1048576 bytes, so neither "\n" nor the "\r" before it is counted or left in the
    // line.
    for (const char* end : {"\n", "\r\n", ""}) {
        // The last line of an input needs no line end.
        std::istringstream in("a\n" + longest + end);
        LineReader reader(in, "l.csv");
        std::string line;
        ASSERT_TRUE(reader.next(line));
        ASSERT_TRUE(reader.next(line));
        EXPECT_EQ(line.size(), kMaxLineBytes);
    }
    // One byte over the limit, the smallest line that must be refused.
    const std::string too_long = longest + "x";
    const std::string message = "l.csv:2: the line is longer than 1 MiB (1048576 bytes)";
    std::istringstream in("a\n" + too_long + "\nb\n");
    LineReader reader(in, "l.csv");
    std::string line;
    ASSERT_TRUE(reader.next(line));
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with" and
    // the rest of the message stays free.
    EXPECT_EQ(error_of([&] { reader.next(line); }).rfind(message, 0), 0u);
    EXPECT_EQ(
        error_of([&] { CsvTable::parse("name\n" + too_long + "\n", "l.csv"); }).rfind(message, 0),
        0u);
    // Here the overlong line is also the last and has no line end, so the refusal must not depend
    // on finding one.
    EXPECT_EQ(error_of([&] {
                  samples_of("name," + kCounts + "\n" + too_long);
              }).rfind("s.csv:2: the line is longer than 1 MiB", 0),
              0u);
}

// An endless line is refused after at most the limit: the reader does not hold more.
TEST(ReaderRules, DevZeroIsRefusedAfterOneMiB) {
    std::ifstream in("/dev/zero", std::ios::binary);
    ASSERT_TRUE(in);
    LineReader reader(in, "/dev/zero");
    std::string line;
    EXPECT_EQ(error_of([&] { reader.next(line); }).rfind("/dev/zero:1: the line is longer", 0), 0u);
    EXPECT_LE(reader.bytes_read(), kMaxLineBytes + 2);
    EXPECT_EQ(error_of([&] {
                  read_light_list("/dev/zero", LightUse::kModelledCounts);
              }).rfind("/dev/zero:1: the line", 0),
              0u);
}

// The commands that read CSV files answer /dev/zero with a message, in bounded memory:
// the child's peak resident size from wait4 (where it tells the program's own memory).
TEST(ReaderRules, CommandsAnswerDevZeroInBoundedMemory) {
    const std::string calibration = test::source_path(test::kExampleCalibration);
    const std::string out = test::make_temp_dir("dev_zero") + "/out";
    // Each command gets /dev/zero in the place of a CSV file it reads; fit gets it for both of its
    // lists.
    const std::vector<std::vector<std::string>> commands = {
        {"measure", "/dev/zero"},
        {"simulate", "/dev/zero", "--gain", "1"},
        {"fit", "--training", "/dev/zero", "--masks", "/dev/zero", "--out", out},
        {"evaluate", "--calibration", calibration, "--samples", "/dev/zero"},
        {"make-samples", "--lights", "/dev/zero", "--out", out},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args.front());
        const test::ChildRun run = test::run_cli_measured(args);
        // An ordinary failure exit is wanted. A child that ran out of memory and was killed would
        // not end with status 1.
        EXPECT_EQ(run.status, 1);
        if (test::child_memory_is_measurable()) {
            // 64 * 1024 KiB is 64 MiB for the whole process, many times the 1 MiB line limit but
            // far too little for reading on without a bound.
            EXPECT_LT(run.max_rss_kib, 64 * 1024) << "peak resident size in KiB";
        }
    }
    // A second run through run_cli, whose result holds the error output, to check that the message
    // names the command as well as the file and line.
    const test::CliResult run = test::run_cli({"measure", "/dev/zero"});
    EXPECT_NE(run.err.find("speclight measure: error: /dev/zero:1: the line is longer than 1 MiB"),
              std::string::npos)
        << run.err;
}

// A megabyte of garbage in a field makes a one-line message with an excerpt of it.
TEST(ReaderRules, MessagesQuoteAtMost80CharactersOfABadField) {
    // At 100000 bytes the field stays well below the line limit, so the complaint is about the
    // field's content and not the line's length.
    const std::string garbage(100000, 'z');
    // The three bytes are a UTF-8 ellipsis. It stands inside the closing quote and comes on top of
    // the quoted characters, not in place of one.
    const std::string excerpt = "'" + std::string(kExcerptChars, 'z') + "\xE2\x80\xA6'";
    const std::string from_samples =
        error_of([&] { samples_of("name," + kCounts + "\nA,1," + garbage + ",3,4,5,6,7,8,9,10"); });
    EXPECT_EQ(from_samples, "s.csv:2: field 3 (F2): " + excerpt + " is not a whole number");
    const std::string from_table = error_of([&] {
        const CsvTable t = CsvTable::parse("name,value\nA," + garbage + "\n", "t.csv");
        // The column index counts from 0 while the message counts fields from 1, so column 1 is
        // reported as field 2.
        t.number(t.rows()[0], 1);
    });
    EXPECT_EQ(from_table, "t.csv:2: field 2 (value): " + excerpt + " is not a number");
    // Exactly 80 characters are quoted whole; a cut keeps multi-byte characters whole and
    // control characters are shown, not sent to the terminal.
    EXPECT_EQ(quoted_excerpt(std::string(80, 'a')), "'" + std::string(80, 'a') + "'");
    // Each ü takes two bytes, so 100 of them are 200 bytes and the expected 80 are 160. A limit
    // counted in bytes would stop after 40 characters and fail here.
    std::string umlauts;
    for (int i = 0; i < 100; ++i) umlauts += "\xC3\xBC";
    std::string expected = "'";
    for (int i = 0; i < 80; ++i) expected += "\xC3\xBC";
    EXPECT_EQ(quoted_excerpt(umlauts), expected + "\xE2\x80\xA6'");
    // The tab and the escape byte each become four visible characters, a backslash, x and two hex
    // digits; the letters around them stay as they are.
    EXPECT_EQ(quoted_excerpt("a\tb\x1b"), "'a\\x09b\\x1b'");
}

// Counts are whole numbers 0..4294967295 in every file; above the sensor's 65535 they are
// taken, with one warning per file naming the first.
TEST(ReaderRules, CountsAtOrAboveFullScaleAreTakenWithOneWarningPerFile) {
    std::string warning;
    const std::vector<Sample> samples = samples_of("name," + kCounts + "\nA," + kTen +
                                                       "\nB,1,2,3,4,5,6,7,8,70000,10"
                                                       "\nC,1,2,3,4,5,6,7,8,9,4294967295\n",
                                                   &warning);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2].counts[9], 4294967295u);
    EXPECT_EQ(warning,
              "s.csv:3: field 10 (NIR): count 70000 is above the sensor's full scale of 65535 "
              "(the library takes it; later counts at or above full scale in this file are not "
              "reported)\n");
    EXPECT_EQ(error_of([] { samples_of("name," + kCounts + "\nA,1,2,3,4,5,6,7,8,9,4294967296"); }),
              "s.csv:2: field 11 (Clear): '4294967296' is above 4294967295, the largest count");

    // A count at the full scale of its sample's exposure is a saturated channel: ATIME 29,
    // ASTEP 599 integrate 18000 steps, so 18000 is as high as that sample can count.
    const struct {
        const char* rows;
        std::string warning;
    } kSaturated[] = {
        {",,1,2,3,4,5,6,7,8,9,65535",
         "s.csv:2: field 12 (Clear): count 65535 is at or above full scale: the channel saturated, "
         "and the "
         "sample reads less light than there was (the library takes it; later counts at or "
         "above full scale in this file are not reported)\n"},
        {"29,599,1,2,3,4,5,6,7,18000,9,10",
         "s.csv:2: field 10 (F8): count 18000 is at or above full scale for its ATIME and ASTEP: "
         "the "
         "channel saturated"},
        {"29,599,1,2,3,4,5,6,7,17999,9,10", ""},
        {"100,999,1,2,3,4,5,6,7,65534,9,10", ""},
    };
    for (const auto& c : kSaturated) {
        SCOPED_TRACE(c.rows);
        std::string found;
        samples_of("atime,astep," + kCounts + "\n" + c.rows + "\n", &found);
        EXPECT_EQ(found.substr(0, c.warning.size()), c.warning);
        EXPECT_EQ(found.empty(), c.warning.empty()) << found;
    }

    const std::string dir = list_dir("full_scale");
    test::write_text(dir + "/training.csv", "name,spectrum,gain,atime,astep," + kCounts +
                                                "\nA,flat.csv,9,100,999," + kTen +
                                                "\nB,flat.csv,9,100,999,1,2,3,4,5,6,7,8,9,65536\n" +
                                                "C,flat.csv,9,100,999,1,2,3,4,5,6,7,8,9,99999\n");
    std::string training_warning;
    const auto training = read_reference_samples(dir, ReferenceKind::kTraining, &training_warning);
    ASSERT_EQ(training.size(), 3u);
    EXPECT_EQ(training[2].reading->counts[9], 99999u);
    EXPECT_EQ(training_warning.rfind(dir + "/training.csv:3: field 15 (Clear): count 65536 is "
                                           "above the sensor's full scale of 65535",
                                     0),
              0u)
        << training_warning;

    // The command prints the reader's warning once.
    test::write_text(dir + "/samples.csv", "name,gain,atime,astep," + kCounts +
                                               "\nA,9,100,999,1,2,3,4,5,6,7,8,9,70000"
                                               "\nB,9,100,999,1,2,3,4,5,6,7,8,9,80000\n");
    const test::CliResult run = test::run_cli({"measure", "--format", "csv", dir + "/samples.csv"});
    const std::string expected_warning =
        "speclight measure: warning: " + dir + "/samples.csv:2: field 14 (Clear): count 70000";
    EXPECT_EQ(run.err.find(expected_warning), 0u) << run.err;
    EXPECT_EQ(run.err.find("warning", expected_warning.size()), std::string::npos) << run.err;
}

// Timing columns are optional, carried with the sample, and checked when present.
TEST(ReaderRules, SampleTimingColumnsAreOptionalAndChecked) {
    const std::string header = "name,gain,atime,astep," + kCounts + "\n";
    // Row A leaves its three timing fields empty and row B fills them, with 10 and 255 as the
    // highest gain code and ATIME value accepted; 11 and 256 are refused further down.
    const std::vector<Sample> samples =
        samples_of(header + "A,,,," + kTen + "\nB,10,255,65534," + kTen + "\n");
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_FALSE(samples[0].gain_code || samples[0].atime || samples[0].astep);
    EXPECT_EQ(samples[1].gain_code, 10);
    EXPECT_EQ(samples[1].atime, 255);
    EXPECT_EQ(samples[1].astep, 65534);
    EXPECT_EQ(error_of([&] { samples_of(header + "A,11,1,1," + kTen); }),
              "s.csv:2: field 2 (gain): '11' is not a gain code (0..10)");
    EXPECT_EQ(error_of([&] { samples_of(header + "A,1,256,1," + kTen); }),
              "s.csv:2: field 3 (atime): '256' is not an ATIME value (0..255)");
    EXPECT_EQ(error_of([&] {
                  samples_of(header + "A,1,1,x," + kTen);
              }).rfind("s.csv:2: field 4 (astep): 'x' is not an ASTEP value (0..", 0),
              0u);
    EXPECT_EQ(error_of([&] { count_reading_of(samples[0], "s.csv", 9, "to rescale"); }),
              "s.csv:2: the sample gives no atime and astep (to rescale)");
    // The sample's own gain code of 10 wins over the 9 passed here.
    const CountReading reading = count_reading_of(samples[1], "s.csv", 9, "to rescale");
    EXPECT_EQ(reading.exposure.gain_code, 10);
    EXPECT_EQ(reading.exposure.astep, 65534);
}

}  // namespace
}  // namespace speclight::host
