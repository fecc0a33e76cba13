// The command line's output layer: a failed write to standard output or to a file ends the
// command with exit 1 and a message, never with a half-written file; '-' is standard
// output; links and FIFOs are written through; results that are not numbers are skipped; evaluate's
// truth checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "calibration/calibration_writer.h"
#include "cli_runner.h"
#include "common/text_util.h"
#include "tool_test_support.h"

namespace speclight::host {
namespace {

using test::make_temp_dir;
using test::read_text;
using test::run_cli;
using test::source_path;

// Outcome of one shell run. `status` stays -1 unless the shell ended by a normal exit, so that
// case cannot be mistaken for one of the program's exit codes. Standard output is not kept, since
// the callers send it to /dev/null.
struct ShellResult {
    int status = -1;
    std::string err;
};

// `speclight ARGS` with the shell's redirections and environment of `around`, where %s
// stands for the program and its arguments.
ShellResult run_shell(const std::string& args, const std::string& before,
                      const std::string& after) {
    const std::string dir = make_temp_dir("shell");
    const std::string err = dir + "/err";
    const std::string command = before + " '" + SPECLIGHT_CLI_PATH + "' " + args + " " + after +
                                " 2>'" + err + "' </dev/null";
    const int raw = std::system(command.c_str());
    ShellResult result;
    // A command ended by a signal, as the shell reports it: 128 + the signal's number.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    result.err = read_text(err);
    return result;
}

std::string samples_arg() {
    return "--samples '" + source_path("data/samples/example.csv") + "'";
}

// Lines of ten counts, more than a pipe holds once measured.
std::string many_samples() {
    const std::string path = make_temp_dir("many") + "/many.csv";
    std::string text;
    // 20000 lines of 54 bytes make about 1 MB of input. A Linux pipe holds 64 KiB by default, so
    // even four bytes of output a line (80000) would overfill it: the command still has output to
    // write when `head -c 1` has gone, and must meet the closed pipe.
    for (int i = 0; i < 20000; ++i)
        text += "2540,4630,7134,8807,9506,9838,12882,13897,11780,30527\n";
    test::write_text(path, text);
    return path;
}

// `check`'s 1 says the loader refuses the file: its failed output is its 2 ("cannot").
// The texts of output files are built in a TextStream: when memory runs out the failure
// leaves as std::bad_alloc, where a plain ostringstream kept the text built so far and the
// report page of 2000 samples was written cut at 32 MiB, with exit 0.
TEST(CliOutput, TheTextOfAnOutputIsWholeOrAnError) {
    struct Exhausted : std::stringbuf {
        int_type overflow(int_type) override { throw std::bad_alloc(); }
    } exhausted;
    std::ostringstream plain;
    plain.std::ios::rdbuf(&exhausted);
    plain << "cut" << 1.5;
    EXPECT_TRUE(plain.bad()) << "a plain stream swallows the failure";

    TextStream text;
    text.std::ios::rdbuf(&exhausted);
    EXPECT_THROW(text << "cut" << 1.5, std::bad_alloc);
}

TEST(CliOutput, AFailedStandardOutputIsAnErrorWithTheReason) {
    const std::string written = make_temp_dir("stdout_written") + "/s.csv";
    const struct Case {
        const char* name;
        std::string args;
        const char* before;
        const char* after;
        const char* command;
        std::string reason;
        int status = 1;
    } kCases[] = {
        {"measure csv to /dev/full", "measure --format csv", "", ">/dev/full", "measure",
         "No space left on device"},
        {"measure json to /dev/full", "measure --format json", "", ">/dev/full", "measure",
         "No space left on device"},
        {"measure with stdout closed", "measure --format csv", "", ">&-", "measure",
         "Bad file descriptor"},
        {"check to /dev/full", "check '" + source_path(test::kExampleCalibration) + "'", "",
         ">/dev/full", "check", "No space left on device", 2},
        {"check of a refused file to /dev/full",
         "check '" + source_path("data/sensor/as7341_responsivity.csv") + "'", "", ">/dev/full",
         "check", "No space left on device", 2},
        {"simulate to /dev/full",
         "simulate '" + source_path("data/illuminants/F2.csv") + "' --gain 0", "", ">/dev/full",
         "simulate", "No space left on device"},
        {"plot --out - to /dev/full", "plot uv --out -", "", ">/dev/full", "plot",
         "No space left on device"},
        {"evaluate to /dev/full",
         "evaluate --calibration '" + source_path(test::kExampleCalibration) + "' " + samples_arg(),
         "", ">/dev/full", "evaluate", "No space left on device"},
        // The file is in place by the time its summary fails: the message says so, so that
        // the exit 1 is not read as "the old file is still there".
        {"make-samples with --out, summary to /dev/full",
         "make-samples --lights '" + source_path("data/samples/example_lights.csv") + "' --out '" +
             written + "'",
         "", ">/dev/full", "make-samples",
         "No space left on device; '" + written + "' was already written", 1},
        // SIGPIPE ignored: the write fails with EPIPE and the command stops.
        {"measure into a pipe closed early", "measure --format csv '" + many_samples() + "'",
         "trap '' PIPE;", "| head -c 1 >/dev/null", "measure", "Broken pipe"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Through bash, so that `trap` and the pipe apply; PIPESTATUS gives speclight's.
        const std::string dir = make_temp_dir("stdout");
        const std::string err = dir + "/err";
        const std::string script = std::string(c.before) + " '" + SPECLIGHT_CLI_PATH + "' " +
                                   c.args + " 2>'" + err + "' </dev/null " + c.after +
                                   "; exit ${PIPESTATUS[0]}";
        const std::string script_path = dir + "/run.sh";
        test::write_text(script_path, script + "\n");
        const int raw = std::system(("bash '" + script_path + "'").c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        EXPECT_EQ(read_text(err), std::string("speclight ") + c.command +
                                      ": error: cannot write standard output: " + c.reason + "\n");
    }
}

// trim's report goes out before the trimmed file replaces --out: a report that cannot be
// written (a full device, a pipe closed early) fails the command with the old file in
// place, so that a failed trim means "nothing changed".
TEST(CliOutput, ATrimWhoseReportFailsLeavesTheOldFile) {
    const std::string dir = make_temp_dir("trim_report_fails");
    const std::string old_file = dir + "/unit.xml";
    const std::string args = "trim --calibration '" + source_path(test::kExampleCalibration) +
                             "' --reference-counts '" +
                             source_path("data/calibration/unit_example/reference_counts.csv") +
                             "' --reference planck:2856 --out '" + old_file + "'";
    const struct {
        const char* name;
        const char* before;
        const char* after;
        int status;
    } kCases[] = {
        {"to /dev/full", "", ">/dev/full", 1},
        {"into a closed pipe", "", "| true", 128 + SIGPIPE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::write_text(old_file, "old");
        const std::string err = dir + "/err";
        const std::string script = std::string(c.before) + " '" + SPECLIGHT_CLI_PATH + "' " + args +
                                   " 2>'" + err + "' </dev/null " + c.after +
                                   "; exit ${PIPESTATUS[0]}";
        const std::string script_path = make_temp_dir("trim_report_script") + "/run.sh";
        test::write_text(script_path, script + "\n");
        const int raw = std::system(("bash '" + script_path + "'").c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        EXPECT_EQ(status, c.status) << read_text(err);
        EXPECT_TRUE(read_text(old_file) == "old") << "the old file was replaced";
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"err", "unit.xml"}));
    }
}

// An empty output name is a script's unset variable (`--out "$UNIT_XML"`): refused, where
// it was a trim that wrote nothing, a report not written, or a simulation on standard
// output, each with exit 0.
TEST(CliOutput, AnEmptyOutputNameIsRefused) {
    const std::string calibration = source_path(test::kExampleCalibration);
    const std::vector<std::vector<std::string>> kRuns = {
        {"trim", "--calibration", calibration, "--reference-counts",
         source_path("data/calibration/unit_example/reference_counts.csv"), "--reference",
         "planck:2856", "--out", ""},
        {"make-samples", "--lights", source_path("data/samples/example_lights.csv"), "--out", ""},
        {"simulate", source_path("data/illuminants/F2.csv"), "--gain", "0", "--out", ""},
        {"evaluate", "--calibration", calibration, "--samples",
         source_path("data/samples/example.csv"), "--report", ""},
        {"plot", "uv", "--out", ""},
        {"fit", "--training", source_path("data/calibration"), "--out", ""},
    };
    for (const std::vector<std::string>& args : kRuns) {
        SCOPED_TRACE(args[0]);
        const test::CliResult run = run_cli(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(args[args.size() - 2] + " is empty: name the file to write"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A checked file for standard output (trim, fit) is first read back from a scratch copy
// in $TMPDIR: when that cannot be made, the message says so, not "cannot write" a file the
// user never named.
TEST(CliOutput, AScratchCopyThatCannotBeMadeIsNamedForWhatItIs) {
    const ShellResult run = run_shell(
        "trim --calibration '" + source_path(test::kExampleCalibration) + "' --reference-counts '" +
            source_path("data/calibration/unit_example/reference_counts.csv") +
            "' --reference planck:2856 --out -",
        "TMPDIR=/nonexistent", ">/dev/null");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("speclight trim: error: the scratch copy that is checked before the "
                           "output goes out cannot be made in $TMPDIR '/nonexistent' (cannot "
                           "write '/nonexistent/speclight-output': No such file or directory)"),
              std::string::npos)
        << run.err;
}

// A full filesystem, by the injected write failure of the tests' build: the old file stays
// byte for byte and no temporary is left beside it.
TEST(CliOutput, AFailedFileWriteLeavesTheOldFileAndNoTemporary) {
    const std::string dir = make_temp_dir("full");
    const std::string training = dir + "/training";
    ASSERT_EQ(run_cli({"make-training", "--lights",
                       source_path("data/calibration/example_training_lights.csv"), "--mask-lights",
                       source_path("data/calibration/example_mask_lights.csv"), "--out", training})
                  .status,
              0);
    const std::string out_dir = dir + "/out";
    std::filesystem::create_directories(out_dir);
    const std::string old_text = "the old file\n";
    const struct Case {
        const char* name;
        std::string args;
        const char* file;
    } kCases[] = {
        // The crosstalk search is not what this is about, and takes long in Debug builds.
        {"fit", "fit --crosstalk off --training '" + training + "' --out '" + out_dir + "/cal.xml'",
         "cal.xml"},
        {"make-samples",
         "make-samples --lights '" + source_path("data/samples/example_lights.csv") + "' --out '" +
             out_dir + "/samples.csv'",
         "samples.csv"},
        {"plot", "plot spectrum --out '" + out_dir + "/plot.svg'", "plot.svg"},
        {"simulate",
         "simulate '" + source_path("data/illuminants/F2.csv") + "' --gain 0 --out '" + out_dir +
             "/counts.csv'",
         "counts.csv"},
    };
    // A full disk at the first write, and each step after the last write failing: the
    // flush to the disk, the close (where a network file system reports a lost write) and
    // the rename.
    const struct Fault {
        const char* environment;
        const char* reason;
    } kFaults[] = {
        {"SPECLIGHT_TEST_FAIL_WRITE_AFTER=20", "No space left on device"},
        {"SPECLIGHT_TEST_FAIL_AT=fsync", "Input/output error"},
        {"SPECLIGHT_TEST_FAIL_AT=close", "Input/output error"},
        {"SPECLIGHT_TEST_FAIL_AT=rename", "Input/output error"},
    };
    for (const Case& c : kCases) {
        for (const Fault& fault : kFaults) {
            SCOPED_TRACE(std::string(c.name) + " " + fault.environment);
            const std::string target = out_dir + "/" + c.file;
            test::write_text(target, old_text);
            const ShellResult run = run_shell(c.args, fault.environment, ">/dev/null");
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find("cannot write '" + target + "': " + fault.reason),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(read_text(target), old_text);
            std::size_t entries = 0;
            for (const auto& entry : std::filesystem::directory_iterator(out_dir)) {
                (void)entry;
                ++entries;
            }
            EXPECT_EQ(entries, 1u) << "a temporary was left behind";
            std::filesystem::remove(target);
        }
    }
}

// A FAT or exFAT drive (a line PC's USB stick) holds no Unix modes and refuses to set
// one: every new file failed there ("Operation not permitted") and nothing could be
// written to the stick. The file is written with the mode the drive gives.
TEST(CliOutput, ADriveWithoutModesIsWrittenAllTheSame) {
    const std::string dir = make_temp_dir("no_modes");
    const ShellResult run =
        run_shell("make-samples --lights '" + source_path("data/samples/example_lights.csv") +
                      "' --out '" + dir + "/samples.csv'",
                  "SPECLIGHT_TEST_FAIL_AT=fchmod", ">/dev/null");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(read_text(dir + "/samples.csv").find("planck_2700_50lx"), std::string::npos);
}

// Every file of the folder with its bytes, hidden ones included (a temporary left behind
// would show).
std::map<std::string, std::string> folder_contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().lexically_relative(dir).string();
        files[path] = entry.is_regular_file() ? read_text(entry.path().string()) : "(folder)";
    }
    return files;
}

// A command killed halfway (a signal at the write that passes the byte count, by the tests'
// build) ends by that signal and leaves what a failure leaves: no temporary, no new folder,
// an existing set or calibration byte for byte. exec, so that the status is speclight's.
TEST(CliOutput, AnInterruptedCommandLeavesNoTemporaryAndTheOldFiles) {
    const std::string dir = make_temp_dir("interrupted");
    const std::string lights = source_path("data/calibration/example_training_lights.csv");
    const std::string masks = source_path("data/calibration/example_mask_lights.csv");
    const std::string set = dir + "/set";
    const std::string calibration = dir + "/fitted.xml";
    ASSERT_EQ(
        run_cli({"make-training", "--lights", lights, "--mask-lights", masks, "--out", set}).status,
        0);
    test::write_text(calibration, "old\n");
    const struct Case {
        const char* name;
        std::string args;
        const char* bytes;
        std::string folder;  // compared before and after; empty: `created` must not exist
        std::string created;
    } kCases[] = {
        {"make-training into a new folder",
         "make-training --lights '" + lights + "' --mask-lights '" + masks + "' --out '" + dir +
             "/new/set'",
         "200000", "", dir + "/new"},
        {"make-training over a set",
         "make-training --atime 50 --lights '" + lights + "' --mask-lights '" + masks +
             "' --out '" + set + "'",
         "300000", set, ""},
        {"fit over a calibration",
         "fit --training '" + set + "' --crosstalk off --out '" + calibration + "'", "20", dir, ""},
    };
    // Every signal that ends a command: a kill, Ctrl-C, a closed terminal, a reader of its
    // output gone, a file-size limit.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal));
            const auto before =
                c.folder.empty() ? std::map<std::string, std::string>{} : folder_contents(c.folder);
            const ShellResult run =
                run_shell(c.args,
                          "SPECLIGHT_TEST_TERMINATE_SIGNAL=" + std::to_string(signal) +
                              " SPECLIGHT_TEST_TERMINATE_AFTER=" + c.bytes + " exec",
                          ">/dev/null");
            EXPECT_EQ(run.status, 128 + signal) << run.err;  // not a crash, not the error path
            if (c.folder.empty()) {
                EXPECT_FALSE(std::filesystem::exists(c.created));
            } else {
                EXPECT_EQ(folder_contents(c.folder), before);
            }
        }
    }
    // A file-size limit (ulimit -f) ends a command by SIGXFSZ at the write past it: the same.
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + ", past a file-size limit");
        const auto before =
            c.folder.empty() ? std::map<std::string, std::string>{} : folder_contents(c.folder);
        const ShellResult run = run_shell(c.args, "ulimit -f 8; exec", ">/dev/null");
        EXPECT_EQ(run.status, 128 + SIGXFSZ) << run.err;
        if (c.folder.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.created));
        } else {
            EXPECT_EQ(folder_contents(c.folder), before);
        }
    }
    // A kill in the middle of make-training's renames waits for the last of them: the set is
    // then wholly the new one, never new spectra beside old counts.
    const std::string expected = dir + "/expected";
    const std::string make_new =
        "make-training --atime 50 --lights '" + lights + "' --mask-lights '" + masks + "' --out '";
    ASSERT_EQ(run_shell(make_new + expected + "'", "", ">/dev/null").status, 0);
    const ShellResult renaming =
        run_shell(make_new + set + "'", "SPECLIGHT_TEST_TERMINATE_AT_COMMIT=2 exec", ">/dev/null");
    EXPECT_EQ(renaming.status, 128 + SIGTERM) << renaming.err;
    EXPECT_EQ(folder_contents(set), folder_contents(expected));
}

// Two runs into one folder commit one whole set after the other: while another holds the
// folder (here the test, as a run renaming its set would), a run has written its files
// beside their targets and waits, the old set still whole; then its set is wholly there.
TEST(CliOutput, MakeTrainingCommitsOneWholeSetAtATime) {
    const std::string dir = make_temp_dir("set_lock");
    const std::string lights = source_path("data/calibration/example_training_lights.csv");
    const std::string masks = source_path("data/calibration/example_mask_lights.csv");
    const auto make = [&](const std::string& out, const char* atime) {
        return "make-training --atime " + std::string(atime) + " --lights '" + lights +
               "' --mask-lights '" + masks + "' --out '" + out + "'";
    };
    ASSERT_EQ(run_shell(make(dir + "/expected", "50"), "", ">/dev/null").status, 0);
    const std::string set = dir + "/set";
    ASSERT_EQ(run_shell(make(set, "100"), "", ">/dev/null").status, 0);
    const auto old_set = folder_contents(set);

    const int fd = ::open(set.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const std::string err = dir + "/err";
    const std::string command = "'" + std::string(SPECLIGHT_CLI_PATH) + "' " + make(set, "50") +
                                " >/dev/null 2>'" + err + "'";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fd);  // the lock is the parent's; a copy of the descriptor would share it
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The run says so before it waits for the folder, every file of its set written.
    const std::string waiting_message =
        "speclight make-training: warning: another run is "
        "writing a set into '" +
        set + "': waiting for it to finish\n";
    bool waiting = false;
    for (int tries = 0; tries < 6000 && !waiting; ++tries) {
        waiting = std::filesystem::exists(err) && read_text(err) == waiting_message;
        if (!waiting) ::usleep(10000);
    }
    EXPECT_TRUE(waiting) << "the run did not wait for the folder";
    std::map<std::string, std::string> during;
    for (const auto& [name, content] : folder_contents(set)) {
        if (name.find(".tmp-") == std::string::npos) during[name] = content;
    }
    EXPECT_EQ(during, old_set) << "a run renamed over a set another holds";
    ::flock(fd, LOCK_UN);
    ::close(fd);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(folder_contents(set), folder_contents(dir + "/expected"));
}

// A run that fails leaves no new folder, and an existing training set as it was, every file
// byte for byte: never a new training.csv beside the old masks.csv, or spectra at another
// run's levels beside the old counts.
TEST(CliOutput, MakeTrainingLeavesTheFolderAsItWasOnFailure) {
    const std::string dir = make_temp_dir("training_fail");
    const std::string masks = source_path("data/calibration/example_mask_lights.csv");
    const std::string saturating = dir + "/saturating.csv";
    test::write_text(saturating,
                     "name,source,lux,gain\nfine,planck:3000,100,5\nglare,planck:3000,1e6,10\n");
    const std::string small = dir + "/small.csv";
    test::write_text(small, "name,source,lux\nfine,planck:3000,100\nday,daylight:6000,500\n");
    const std::string clashing = dir + "/clashing.csv";  // its spectrum is the mask A's
    test::write_text(clashing, "name,source,lux\nmask_A,planck:6000,1000\n");
    const std::string clashing_in_case = dir + "/clashing_in_case.csv";  // where case is ignored
    test::write_text(clashing_in_case, "name,source,lux\nmask_a,planck:6000,1000\n");
    const struct Case {
        const char* name;
        const char* env;
        std::string lights;
        const char* message;
    } kCases[] = {
        {"a failed write", "SPECLIGHT_TEST_FAIL_WRITE_AFTER=5000",
         source_path("data/calibration/example_training_lights.csv"), "No space left on device"},
        {"a saturated light", "", saturating, "saturating.csv:3: light 'glare' saturates F1"},
        {"a training light that shares a mask's spectrum file", "", clashing,
         "field 1 (name): mask 'A' would write spectra/mask_A.csv, the spectrum file of the "
         "training light 'mask_A'"},
        {"the same, but for case", "", clashing_in_case,
         "field 1 (name): mask 'A' would write spectra/mask_A.csv, the spectrum file of the "
         "training light 'mask_a'"},
        // Every file written, and a rename that fails halfway through putting them in
        // place (a file held open on a share): the files already renamed are put back.
        {"a rename that fails halfway through the set", "SPECLIGHT_TEST_FAIL_RENAME_AT=30",
         source_path("data/calibration/example_training_lights.csv"), "Input/output error"},
    };
    for (const bool existing : {false, true}) {
        const std::string out = dir + (existing ? "/existing" : "/new");
        if (existing) {
            ASSERT_EQ(
                run_cli({"make-training", "--lights", small, "--mask-lights", masks, "--out", out})
                    .status,
                0);
        }
        const auto before = existing ? folder_contents(out) : std::map<std::string, std::string>{};
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", into a training set" : ""));
            const ShellResult run =
                run_shell("make-training --lights '" + c.lights + "' --mask-lights '" + masks +
                              "' --out '" + out + "'",
                          c.env, ">/dev/null");
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            if (existing) {
                EXPECT_EQ(folder_contents(out), before);
            } else {
                EXPECT_FALSE(std::filesystem::exists(out)) << run.err;
            }
        }
    }
    // A disk that fills while the last file, training.csv, is written: every file before it
    // is written by then, and none of them has replaced its old one yet.
    {
        SCOPED_TRACE("a disk full at the last file");
        const std::string out = dir + "/existing";
        std::size_t before_last = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            if (entry.is_regular_file() && entry.path().filename() != "training.csv") {
                before_last += entry.file_size();
            }
        }
        const auto before = folder_contents(out);
        const ShellResult run = run_shell(
            "make-training --atime 50 --lights '" + small + "' --mask-lights '" + masks +
                "' --out '" + out + "'",
            "SPECLIGHT_TEST_FAIL_WRITE_AFTER=" + std::to_string(before_last + 100), ">/dev/null");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("training.csv': No space left on device"), std::string::npos)
            << run.err;
        EXPECT_EQ(folder_contents(out), before);
    }
    for (const char* out : {"-", ""}) {
        SCOPED_TRACE(std::string("--out '") + out + "'");
        const test::CliResult refused =
            run_cli({"make-training", "--lights", small, "--mask-lights", masks, "--out", out});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(
            refused.err.find(*out == '-' ? "error: --out names a folder" : "error: --out is empty"),
            std::string::npos)
            << refused.err;
    }
}

// An output that is one of the command's inputs, by name or through a link, is refused
// before anything is written, and the input keeps its bytes.
TEST(CliOutput, AnOutputThatIsAnInputIsRefused) {
    const std::string dir = make_temp_dir("output_over_input");
    const auto copy = [&](const std::string& from, const std::string& name) {
        const std::string to = dir + "/" + name;
        std::filesystem::copy_file(source_path(from), to);
        return to;
    };
    const std::string golden = copy("data/calibration/AS7341_example.xml", "golden.xml");
    const std::string reference =
        copy("data/calibration/unit_example/reference_counts.csv", "reference.csv");
    const std::string samples = copy("data/samples/example.csv", "samples.csv");
    const std::string lights =
        copy("data/calibration/unit_example/reference_light.csv", "lights.csv");
    const std::string spectrum = copy("data/illuminants/F11.csv", "F11.csv");
    const std::string link = dir + "/link.xml";
    std::filesystem::create_symlink("golden.xml", link);
    const std::string set = dir + "/set";
    ASSERT_EQ(run_cli({"make-training", "--lights", lights, "--mask-lights",
                       source_path("data/calibration/example_mask_lights.csv"), "--out", set})
                  .status,
              0);
    const std::string training = set + "/training.csv";
    const std::string spectrum_of_set = set + "/spectra/reference_A.csv";
    const std::string unit_set = dir + "/unit_set";  // another unit's, for the crosstalk search
    ASSERT_EQ(run_cli({"make-training", "--lights", lights, "--mask-lights",
                       source_path("data/calibration/example_mask_lights.csv"), "--out", unit_set})
                  .status,
              0);
    const std::string spectrum_of_unit_set = unit_set + "/spectra/reference_A.csv";
    const std::string window = copy("data/sensor/window_dark_ink.csv", "window.csv");
    // A lab's measured spectrum kept where make-training writes the set's spectra.
    std::filesystem::create_directories(dir + "/lab/spectra");
    const std::string measured = dir + "/lab/spectra/A.csv";
    std::filesystem::copy_file(source_path("data/illuminants/F11.csv"), measured);
    const std::string lab_lights = dir + "/lab/lights.csv";
    test::write_text(lab_lights, "name,source,lux\nA,file:spectra/A.csv,500\n");
    // A sensor model of its own: the responsivity and the channel parameters beside it.
    const std::string sensor =
        copy("data/sensor/as7341_responsivity.csv", "as7341_responsivity.csv");
    const std::string channels = copy("data/sensor/as7341_channels.csv", "as7341_channels.csv");
    const std::vector<std::string> trim = {
        "trim",    "--calibration", golden,        "--reference-counts",
        reference, "--reference",   "planck:2856", "--out"};
    const auto with = [](std::vector<std::string> args, const std::string& last) {
        args.push_back(last);
        return args;
    };
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        std::string message;
    } kCases[] = {
        {"trim over the golden file", with(trim, golden), golden,
         "is the file that --calibration names"},
        {"trim over a link to it", with(trim, link), golden,
         "is the file that --calibration names"},
        {"trim over the readings", with(trim, reference), reference,
         "is the file that --reference-counts names"},
        {"evaluate --report over the samples",
         {"evaluate", "--calibration", golden, "--samples", samples, "--report", samples},
         samples,
         "is the file that --samples names"},
        {"plot over the calibration",
         {"plot", "uv", "--calibration", golden, "--out", golden},
         golden,
         "is the file that --calibration names"},
        {"make-samples over its list",
         {"make-samples", "--lights", lights, "--out", lights},
         lights,
         "is the file that --lights names"},
        {"simulate over its spectrum",
         {"simulate", spectrum, "--gain", "5", "--out", spectrum},
         spectrum,
         "is the file that the spectrum names"},
        {"fit over its training set",
         {"fit", "--training", set, "--out", training},
         training,
         "is the file that --training names"},
        {"fit over a spectrum of its training set",
         {"fit", "--training", set, "--out", spectrum_of_set},
         spectrum_of_set,
         "is the file that --training names"},
        {"fit over a spectrum of another unit's set",
         {"fit", "--training", set, "--unit-training", unit_set, "--crosstalk-units", "0", "--out",
          spectrum_of_unit_set},
         spectrum_of_unit_set,
         "is the file that --unit-training names"},
        {"simulate over its window",
         {"simulate", spectrum, "--gain", "5", "--window", window, "--out", window},
         window,
         "is the file that --window names"},
        {"make-training over a spectrum its lights are read from",
         {"make-training", "--lights", lab_lights, "--mask-lights",
          source_path("data/calibration/example_mask_lights.csv"), "--out", dir + "/lab"},
         measured,
         "is the file that " + lab_lights + ":2 ('A') names"},
        {"simulate over its sensor's channel parameters",
         {"simulate", spectrum, "--gain", "5", "--sensor", sensor, "--out", channels},
         channels,
         "is the file that --sensor names"},
        {"trim over its golden unit's responsivity",
         {"trim", "--calibration", golden, "--reference-counts", reference, "--reference",
          "planck:2856", "--sensor", sensor, "--out", sensor},
         sensor,
         "is the file that --sensor names"},
        {"make-samples over its sensor's channel parameters",
         {"make-samples", "--lights", lights, "--sensor", sensor, "--out", channels},
         channels,
         "is the file that --sensor names"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string before = read_text(c.input);
        const test::CliResult run = run_cli(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(read_text(c.input), before);
    }
}

// make-training writes through links as every output does: a linked training.csv stays a
// link and its file gets the set, and a spectra/ that links to another file system (where
// no rename reaches) gets every spectrum. A file it replaces keeps its mode.
TEST(CliOutput, MakeTrainingWritesThroughLinksAndKeepsModes) {
    namespace fs = std::filesystem;
    const std::string dir = make_temp_dir("training_links");
    std::string elsewhere = dir + "/elsewhere";
    struct stat here {
    }, shm{};
    if (::stat(dir.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
        here.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0) {
        char pattern[] = "/dev/shm/speclight_spectra_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        elsewhere = pattern;  // another file system
    } else {
        fs::create_directories(elsewhere);
    }
    const std::string out = dir + "/set";
    fs::create_directories(out);
    fs::create_symlink(elsewhere, out + "/spectra");
    test::write_text(dir + "/kept.csv", "old");
    fs::create_symlink(dir + "/kept.csv", out + "/training.csv");
    const test::CliResult run = run_cli(
        {"make-training", "--lights", source_path("data/calibration/example_training_lights.csv"),
         "--mask-lights", source_path("data/calibration/example_mask_lights.csv"), "--out", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(out + "/training.csv"));
    EXPECT_EQ(read_text(dir + "/kept.csv").rfind("name,type,cct_K,spectrum,", 0), 0u);
    EXPECT_TRUE(fs::is_symlink(out + "/spectra"));
    EXPECT_TRUE(fs::is_regular_file(elsewhere + "/planck_2000.csv"));
    EXPECT_TRUE(fs::is_regular_file(elsewhere + "/mask_A.csv"));
    fs::permissions(out + "/masks.csv", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(run_cli({"make-training", "--lights",
                       source_path("data/calibration/example_training_lights.csv"), "--mask-lights",
                       source_path("data/calibration/example_mask_lights.csv"), "--out", out})
                  .status,
              0);
    EXPECT_EQ(fs::status(out + "/masks.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const test::CliResult fitted =
        run_cli({"fit", "--training", out, "--crosstalk", "off", "--out", dir + "/fitted.xml"});
    EXPECT_EQ(fitted.status, 0) << fitted.err;
    if (elsewhere.rfind("/dev/shm/", 0) == 0) fs::remove_all(elsewhere);
}

// A samples file written through a linked folder names its file: sources relative to
// where the link leads, which is where evaluate looks for them.
TEST(CliOutput, SourcesStayReadableFromALinkedFolder) {
    const std::string dir = make_temp_dir("linked_folder");
    std::filesystem::create_directories(dir + "/deep/er");
    std::filesystem::create_symlink("deep/er", dir + "/link");
    const std::string samples = dir + "/link/samples.csv";
    ASSERT_EQ(run_cli({"make-samples", "--lights", source_path("data/samples/example_lights.csv"),
                       "--out", samples})
                  .status,
              0);
    const test::CliResult evaluated =
        run_cli({"evaluate", "--calibration", source_path("data/calibration/AS7341_example.xml"),
                 "--samples", samples});
    EXPECT_EQ(evaluated.status, 0) << evaluated.err;
}

// A name of 255 bytes, the file system's most, is a name like any other: its temporary,
// 12 bytes longer than the name, takes the name's start.
TEST(CliOutput, ATargetNameOfTheLongestLengthIsWritten) {
    const std::string dir = make_temp_dir("long_name");
    const std::string out = dir + "/" + std::string(251, 'n') + ".csv";
    const auto run = run_cli({"simulate", source_path("data/illuminants/F7.csv"), "--lux", "100",
                              "--gain", "5", "--out", out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out));
    EXPECT_EQ(folder_contents(dir).size(), 1u) << "a temporary was left beside it";
}

TEST(CliOutput, DashIsStandardOutput) {
    const std::string dir = make_temp_dir("dash");
    // The bundled example.csv is this command's output for seed 7341, so the comparison pins noise
    // and format byte for byte; a change to either has to come with a new example.csv.
    const test::CliResult samples =
        run_cli({"make-samples", "--lights", source_path("data/samples/example_lights.csv"),
                 "--noise-seed", "7341", "--out", "-"});
    ASSERT_EQ(samples.status, 0) << samples.err;
    EXPECT_EQ(samples.out, read_text(source_path("data/samples/example.csv")));
    const test::CliResult counts =
        run_cli({"simulate", source_path("data/illuminants/F2.csv"), "--gain", "5", "--out", "-"});
    ASSERT_EQ(counts.status, 0) << counts.err;
    // rfind from position 0 can match nowhere but at the start, so nothing may be written before
    // the header.
    EXPECT_EQ(counts.out.rfind("gain,atime,astep,", 0), 0u) << counts.out;
    EXPECT_FALSE(std::filesystem::exists("-"));
}

// What arrives through the FIFO while `run` writes to it. The test holds a write end of its
// own until `run` has returned, so that the reader waits for the command's end (not its
// start) and never hangs: a command that never writes, or replaces the FIFO, gives "".
std::string read_fifo_while(const std::string& fifo, const std::function<void()>& run) {
    // The order of the two opens matters. A blocking open of a FIFO waits for its other end, so
    // the read end is opened with O_NONBLOCK, which returns at once, and the write end then finds
    // a reader there. F_SETFL with 0 clears the flag again, so that read waits for data and does
    // not fail with EAGAIN.
    const int read_end = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int own_end = read_end >= 0 ? ::open(fifo.c_str(), O_WRONLY) : -1;
    if (read_end < 0 || own_end < 0 || ::fcntl(read_end, F_SETFL, 0) != 0) {
        ADD_FAILURE() << "cannot open the FIFO '" << fifo << "': " << std::strerror(errno);
        // Run even so, because callers look at the result that `run` fills in.
        run();
        return "";
    }
    std::string content;
    // Reading goes on beside `run`, since a FIFO holds a limited amount and a command writing more
    // than that would block with nobody draining it. read returns 0 only once every write end is
    // closed, the command's and `own_end`.
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(read_end, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            content.append(buffer, static_cast<std::size_t>(got));
        }
    });
    run();
    ::close(own_end);
    // Joining before `own_end` is closed would hang, as the reader would still wait for that end.
    // After the join no other thread touches `content`, so it can be returned without a lock.
    reader.join();
    ::close(read_end);
    return content;
}

// An output path that is a link, a dangling link or a FIFO is written through: the link
// stays a link and its file gets the content, the FIFO stays a FIFO and its reader gets all
// of it (renaming over such a path would replace the link, or a device node such as
// /dev/null, with a file). A failed write into the FIFO is exit 1 with the reason.
TEST(CliOutput, LinksAndFifosAreWrittenThroughNotReplaced) {
    const std::string dir = make_temp_dir("through");
    const std::vector<std::string> simulate = {"simulate", source_path("data/illuminants/F2.csv"),
                                               "--gain", "5", "--out"};
    const auto simulate_to = [&](const std::string& out) {
        std::vector<std::string> args = simulate;
        args.push_back(out);
        return run_cli(args);
    };
    const test::CliResult expected = simulate_to("-");
    ASSERT_EQ(expected.status, 0) << expected.err;
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/real");
    test::write_text(dir + "/real/old.csv", "the old file\n");
    // Link targets are relative to the folder that holds the link, so both point into `real`;
    // new.csv does not exist until the command writes it.
    fs::create_symlink("real/old.csv", dir + "/link.csv");
    fs::create_symlink("real/new.csv", dir + "/dangling.csv");
    for (const char* name : {"link.csv", "dangling.csv"}) {
        SCOPED_TRACE(name);
        const test::CliResult run = simulate_to(dir + "/" + name);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(dir + "/" + name));
        EXPECT_EQ(read_text(dir + "/" + name), expected.out);
    }
    EXPECT_EQ(read_text(dir + "/real/old.csv"), expected.out);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/real"), fs::directory_iterator()), 2)
        << "a temporary was left behind";

    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    test::CliResult run;
    EXPECT_EQ(read_fifo_while(fifo, [&] { run = simulate_to(fifo); }), expected.out);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_fifo(fifo));

    // trim reads its file back through the library's loader before it is given out: a FIFO
    // gets what a regular file would.
    const std::vector<std::string> trim = {
        "trim",
        "--calibration",
        source_path(test::kExampleCalibration),
        "--reference-counts",
        source_path("data/calibration/unit_example/reference_counts.csv"),
        "--reference",
        "planck:2856",
        "--out"};
    std::vector<std::string> trim_file = trim;
    trim_file.push_back(dir + "/unit.xml");
    ASSERT_EQ(run_cli(trim_file).status, 0);
    std::vector<std::string> trim_fifo = trim;
    trim_fifo.push_back(fifo);
    EXPECT_EQ(read_fifo_while(fifo, [&] { run = run_cli(trim_fifo); }),
              read_text(dir + "/unit.xml"));
    EXPECT_EQ(run.status, 0) << run.err;

    // The injected failure is an environment variable, so this run goes through the shell and each
    // argument is quoted. `simulate` ends in `--out`, which leaves the FIFO's path to be added
    // last.
    std::string arguments;
    for (const std::string& a : simulate) arguments += "'" + a + "' ";
    ShellResult failed;
    read_fifo_while(fifo, [&] {
        failed = run_shell(arguments + "'" + fifo + "'", "SPECLIGHT_TEST_FAIL_WRITE_AFTER=20",
                           ">/dev/null");
    });
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("cannot write '" + fifo + "': No space left on device"),
              std::string::npos)
        << failed.err;
    // Cleaning up after a failure must not delete the FIFO as it would a temporary.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// A calibration holding NaN loads, and every measurement through it is not a number; one
// whose illuminance coefficient is near a float's largest gives a finite lux in double that
// the service's packed float record holds as infinity. Each sample is warned about as
// skipped, and with none measured the run is an error (exit 3 would promise that the
// others were measured), with only the CSV's header written.
TEST(CliOutput, ACalibrationWithoutFiniteResultsSkipsEverySampleAndFails) {
    const std::string dir = make_temp_dir("nan");
    const std::string example = source_path("data/samples/example.csv");
    // A file of the example's first sample alone: refused, it is the whole run, not one
    // skipped among the measured (exit 3).
    const std::string one_sample = dir + "/one_sample.csv";
    {
        const std::vector<std::string> lines = split(read_text(example), '\n');
        test::write_text(one_sample,
                         lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
    }
    const struct Samples {
        const std::string& path;
        const char* none;  // how the error says that nothing was measured
    } kSamples[] = {{example, "none of the 36 samples could be "},
                    {one_sample, "the one sample could not be "}};
    const struct Case {
        const char* name;
        const char* lux_corr_coeff;
        const char* field;
    } kCases[] = {{"NaN", "nan,nan,nan,nan", "lux"}, {"past a float", "0,1e38,0,0", "packed lux"}};
    for (const Case& c : kCases) {
        std::string xml = read_text(source_path(test::kExampleCalibration));
        const std::size_t at = xml.find("<lux_corr_coeff>");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = xml.find("</lux_corr_coeff>", at);
        xml.replace(at, end - at, std::string("<lux_corr_coeff>") + c.lux_corr_coeff);
        const std::string path = dir + "/" + c.name + ".xml";
        test::write_text(path, xml);
        for (const Samples& file : kSamples) {
            const std::string& samples = file.path;
            for (const char* command : {"measure", "evaluate"}) {
                SCOPED_TRACE(std::string(c.name) + " " + command + " " + samples);
                const test::CliResult run =
                    std::string(command) == "measure"
                        ? run_cli({"measure", "--calibration", path, "--format", "csv", samples})
                        : run_cli({"evaluate", "--calibration", path, "--samples", samples});
                EXPECT_EQ(run.status, 1) << run.err;
                EXPECT_NE(run.err.find(std::string("speclight ") + command + ": warning: " +
                                       samples + ":4: sample 'planck_2700_50lx': the library's " +
                                       c.field + " is not a number"),
                          std::string::npos)
                    << run.err;
                const std::string verb =
                    std::string(command) == "measure" ? "measured" : "evaluated";
                EXPECT_NE(run.err.find(std::string("speclight ") + command +
                                       ": error: " + file.none + verb + "\n"),
                          std::string::npos)
                    << run.err;
                EXPECT_EQ(run.out,
                          std::string(command) == "measure"
                              ? "line,name,lux,cct_K,valid,duv,x,y,weighted_cct_K,similarity,"
                                "output_lux,output_cct,output_valid,mask_type,mask_name\n"
                              : "");
            }
        }
    }
    const test::CliResult check = run_cli({"check", dir + "/NaN.xml"});
    EXPECT_NE(check.out.find("gives measurements that are not numbers"), std::string::npos)
        << check.out;
}

// measure writes nothing until it has something to write: a refused --counts sample, a
// samples file that is missing or holds no samples leave standard output empty.
TEST(CliOutput, AMeasureThatFailsBeforeItsFirstSampleWritesNothing) {
    const std::string dir = make_temp_dir("measure_nothing");
    test::write_text(dir + "/empty.csv", "");
    const struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string says;
    } kCases[] = {
        {"a missing file", {"measure", "--format", "csv", dir + "/absent.csv"}, "absent.csv"},
        {"an empty file", {"measure", "--format", "json", dir + "/empty.csv"}, "holds no samples"},
        {"a refused --counts sample",
         {"measure", "--format", "csv", "--counts", "0,0,0,0,0,0,0,0,0,0"},
         "--counts 0,0,0,0,0,0,0,0,0,0: "},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const test::CliResult run = run_cli(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(CliOutput, EvaluateChecksTruthAndSkipsRefusedSamples) {
    const std::string dir = make_temp_dir("evaluate");
    const std::vector<std::string> lines =
        split(read_text(source_path("data/samples/example.csv")), '\n');
    std::size_t header = 0;
    while (lines[header].rfind("name,", 0) != 0) ++header;
    const std::string calibration = source_path(test::kExampleCalibration);
    const auto with_line = [&](const std::string& replacement) {
        std::string text;
        for (std::size_t i = 0; i <= header + 1; ++i) text += lines[i] + "\n";
        text += replacement + "\n";
        return text;
    };
    // name,source,gain,atime,astep,F1..F8,NIR,Clear,true_lux,true_cct_K,true_duv,true_type
    const struct Case {
        const char* name;
        std::string line;
        int status;
        std::string says;
    } kCases[] = {
        {"zero true_lux", "z,x,9,100,999,1,1,1,1,1,1,1,1,1,1,0,3000,0,led", 1,
         ":" + std::to_string(header + 3) + ": true_lux: 0 is not a positive, finite number"},
        {"negative true_cct_K", "n,x,9,100,999,1,1,1,1,1,1,1,1,1,1,10,-5,0,led", 1,
         ":" + std::to_string(header + 3) + ": true_cct_K: -5 is not a positive, finite number"},
        {"a sample the library refuses", "dark,x,9,100,999,0,0,0,0,0,0,0,0,0,0,10,3000,0,led", 3,
         ":" + std::to_string(header + 3) +
             ": sample 'dark': the library cannot measure this sample: spec_calculate_cct_ev "
             "returned -2"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/samples.csv";
        test::write_text(path, with_line(c.line));
        const test::CliResult run =
            run_cli({"evaluate", "--calibration", calibration, "--samples", path});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(path + c.says), std::string::npos) << run.err;
    }
    // A sample at another integration time is measured rescaled, and said to be: a
    // calibration fitted at another timing than --atime/--astep reads every sample wrong.
    const std::string path = dir + "/rescaled.csv";
    test::write_text(path, with_line("slow,planck:2700,9,50,499,660,690,760,1146,1461,1909,3187,"
                                     "4621,9238,11509,500,2700,0,incandescent"));
    const test::CliResult run =
        run_cli({"evaluate", "--calibration", calibration, "--samples", path});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("speclight evaluate: warning: 1 of 2 samples were taken at another "
                           "integration time and rescaled to ATIME 100, ASTEP 999"),
              std::string::npos)
        << run.err;

    // Without --atime/--astep the timing is what the calibration file records; given, it
    // stands, with a word when the file says otherwise.
    std::string xml = read_text(calibration);
    const std::string said = "The counts were taken with ATIME 100, ASTEP 999";
    ASSERT_NE(xml.find(said), std::string::npos);
    xml.replace(xml.find(said), said.size(), "The counts were taken with ATIME 50, ASTEP 499");
    const std::string at_50 = dir + "/at_50.xml";
    test::write_text(at_50, xml);
    const std::string samples = source_path("data/samples/example.csv");
    const test::CliResult recorded =
        run_cli({"evaluate", "--calibration", at_50, "--samples", samples});
    EXPECT_EQ(recorded.status, 0) << recorded.err;
    EXPECT_NE(recorded.err.find("36 of 36 samples were taken at another integration time and "
                                "rescaled to ATIME 50, ASTEP 499"),
              std::string::npos)
        << recorded.err;
    // Each of --atime and --astep stands where given; the other is the file's.
    const test::CliResult given = run_cli({"evaluate", "--calibration", at_50, "--samples", samples,
                                           "--atime", "100", "--astep", "999"});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_NE(given.err.find(at_50 + " says its counts were taken with ATIME 50, ASTEP 499; the "
                                     "samples are rescaled to ATIME 100, ASTEP 999 as "
                                     "--atime/--astep give"),
              std::string::npos)
        << given.err;
    EXPECT_EQ(given.err.find("samples were taken at another integration time"), std::string::npos)
        << given.err;
    const test::CliResult one =
        run_cli({"evaluate", "--calibration", at_50, "--samples", samples, "--atime", "50"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err.find(" says its counts were taken with"), std::string::npos) << one.err;
    EXPECT_NE(one.err.find("rescaled to ATIME 50, ASTEP 499"), std::string::npos) << one.err;

    // The sentence read whole, or refused: never a guess at 100/999.
    EXPECT_EQ(recorded_timing("<calibration_data/>"), std::nullopt);
    const auto read = recorded_timing(xml);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->atime * 100000 + read->astep, 50 * 100000 + 499);
    for (const char* edited :
         {"ATIME 300, ASTEP 999:", "ATIME -5, ASTEP 999:", "ATIME 50 ASTEP 999:",
          "ATIME 50, ASTEP 99999999999:", "ATIME 50, ASTEP 999junk", "ATIME 50, ASTEP 999.9:"}) {
        SCOPED_TRACE(edited);
        EXPECT_THROW(recorded_timing(std::string("<!-- The counts were taken with ") + edited +
                                     " -->\n<calibration_data/>"),
                     ToolError);
    }
    // Only the header comment is the writer's: the sentence quoted in an element's text or
    // a later comment is not read, and a header that states it twice is a fault.
    const std::string sentence = "The counts were taken with ATIME 29, ASTEP 599: old unit";
    EXPECT_EQ(recorded_timing("<calibration_data><configuration_name>" + sentence +
                              "</configuration_name><!-- " + sentence + " --></calibration_data>"),
              std::nullopt);
    std::string twice = xml;
    twice.insert(twice.find("<calibration_data>"), "<!-- " + sentence + " -->\n");
    EXPECT_THROW(recorded_timing(twice), ToolError);
    std::string bad = xml;
    bad.replace(bad.find("ATIME 50, ASTEP 499"), 19, "ATIME 300, ASTEP 499");
    test::write_text(dir + "/bad.xml", bad);
    const test::CliResult refused =
        run_cli({"evaluate", "--calibration", dir + "/bad.xml", "--samples", samples});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("does not read as ATIME 0..255 and ASTEP 0..65535; give --atime "
                               "and --astep"),
              std::string::npos)
        << refused.err;
    // Given both, as the message says, the file is evaluated.
    const test::CliResult both = run_cli({"evaluate", "--calibration", dir + "/bad.xml",
                                          "--samples", samples, "--atime", "50", "--astep", "499"});
    EXPECT_EQ(both.status, 0) << both.err;
    // measure does not depend on the sentence: it measures, and says it cannot compare.
    const test::CliResult measured =
        run_cli({"measure", "--calibration", dir + "/bad.xml", "--format", "csv", samples});
    EXPECT_EQ(measured.status, 0) << measured.err;
    EXPECT_NE(measured.err.find("speclight measure: warning: '" + dir +
                                "/bad.xml': the header comment's \"The counts were taken with "
                                "ATIME 300, ASTEP 499"),
              std::string::npos)
        << measured.err;
    EXPECT_NE(measured.err.find("; the samples' integration time is not compared with it"),
              std::string::npos)
        << measured.err;
}

}  // namespace
}  // namespace speclight::host
