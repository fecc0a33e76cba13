// Locating the calibration file: the product file named after the device tree's product
// name, or the default, with every problem logged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/calibration_path.h"
#include "speclight.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace path_testing = speclight::config::testing;
using speclight::test::error_entry;
using speclight::test::LogCapture;
using speclight::test::LogEntry;
using speclight::test::TempDir;

const std::string kDevicePrefix = "/odm/etc/camera/colorsensor/AS7341_";
const std::string kDeviceDefault = "/odm/etc/camera/colorsensor/AS7341.xml";
const std::string kDeviceTree = "/proc/device-tree/product_name_camera/product-name";

LogEntry no_device_tree() {
    return error_entry("getParaXmlPath: failed to read device tree");
}
LogEntry not_found(const std::string& path) {
    return error_entry("getParaXmlPath : Product file path " + path + " is null");
}
LogEntry step_failed(const std::string& step, int code) {
    return error_entry("getParaXmlPath " + step + " failed for " + std::to_string(code));
}
const std::string kAppendName = "strcat_s(filePath, FILE_PATH_MAX, deviceName)";
const std::string kAppendSuffix = "strcat_s(filePath, FILE_PATH_MAX, \".xml\")";

bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Runs a test from inside a folder: a path left relative by a failed step is looked up
// there.
class ScopedWorkingDirectory {
  public:
    explicit ScopedWorkingDirectory(const std::string& path)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(saved_); }

  private:
    std::filesystem::path saved_;
};

class CalibrationPath : public ::testing::Test {
  protected:
    void SetUp() override { path_testing::reset_file_path(); }
    void TearDown() override {
        path_testing::restore_device_locations();
        path_testing::reset_file_path();
    }

    // Product files, default file and device tree all in `folder`.
    void use_folder(const std::string& folder) {
        path_testing::set_locations(
            {folder + "/AS7341_", folder + "/AS7341.xml", folder + "/product-name"});
    }
    void use_temp_folder() { use_folder(dir_.path()); }
    // The device's product prefix and default; only the device tree in the folder.
    void use_device_paths_with_product_name(const std::string& bytes) {
        path_testing::Locations locations = path_testing::device_locations();
        locations.device_tree = dir_.write("product-name", bytes);
        path_testing::set_locations(locations);
    }
    // Creates `name` under `folder`: a folder when it ends in '/', else an empty file.
    static void create(const std::string& folder, const std::string& name) {
        const std::filesystem::path path = folder + "/" + name;
        if (name.back() == '/') {
            std::filesystem::create_directories(path);
        } else {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream{path};
        }
    }
    void create(const std::string& name) { create(dir_.path(), name); }
    std::string resolve() {
        getParaXmlPath();
        return speclight::config::calibration_file_path();
    }
    // "{dir}" in `text` stands for `folder`.
    static std::string in_folder(std::string text, const std::string& folder) {
        const std::string marker = "{dir}";
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
            text.replace(at, marker.size(), folder);
        }
        return text;
    }

    TempDir dir_;
    LogCapture log_;
};

TEST_F(CalibrationPath, ChoosesProductFileOrDefault) {
    struct Case {
        const char* name;
        std::optional<std::string> device_tree;  // bytes of the file; nullopt: no file
        std::vector<std::string> files;          // created in the folder
        std::string path;                        // the path chosen
        std::vector<std::string> not_found;      // paths named by the messages
    } const cases[] = {
        {"product file present",
         std::string("phone\0", 6),
         {"AS7341_phone.xml"},
         "{dir}/AS7341_phone.xml",
         {}},
        {"name without a terminating NUL",
         "phone",
         {"AS7341_phone.xml"},
         "{dir}/AS7341_phone.xml",
         {}},
        {"the name ends at the first NUL",
         std::string("phone\0junk", 10),
         {"AS7341_phone.xml"},
         "{dir}/AS7341_phone.xml",
         {}},
        {"product file absent",
         std::string("phone\0", 6),
         {"AS7341.xml", "AS7341_phone"},
         "{dir}/AS7341.xml",
         {"{dir}/AS7341_phone.xml"}},
        {"empty device tree, even with a file of the bare prefix",
         "",
         {"AS7341_.xml"},
         "{dir}/AS7341.xml",
         {"{dir}/AS7341_.xml"}},
        {"a line break stays part of the name",
         "phone\nmore",
         {"AS7341_phone.xml"},
         "{dir}/AS7341.xml",
         {"{dir}/AS7341_phone\n.xml"}},
        {"a product file whose name holds the line break",
         "phone\n",
         {"AS7341_phone\n.xml"},
         "{dir}/AS7341_phone\n.xml",
         {}},
        {"a name with a slash is never used",
         "../escape",
         {"AS7341_../escape.xml"},
         "{dir}/AS7341.xml",
         {"{dir}/AS7341_../escape.xml"}},
        {"any existing object counts",
         "phone",
         {"AS7341_phone.xml/"},
         "{dir}/AS7341_phone.xml",
         {}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir_.file("case" + std::to_string(++number));
        std::filesystem::create_directory(folder);
        use_folder(folder);
        if (c.device_tree) std::ofstream(folder + "/product-name") << *c.device_tree;
        for (const std::string& file : c.files) create(folder, file);
        path_testing::reset_file_path();
        log_.clear();

        EXPECT_EQ(resolve(), in_folder(c.path, folder));
        std::vector<LogEntry> expected;
        for (const std::string& path : c.not_found) {
            expected.push_back(not_found(in_folder(path, folder)));
        }
        EXPECT_EQ(log_.entries(), expected);
    }
}

TEST_F(CalibrationPath, MissingDeviceTreeGivesDefault) {
    use_temp_folder();
    create("AS7341_.xml");
    EXPECT_EQ(resolve(), dir_.file("AS7341.xml"));
    EXPECT_EQ(log_.entries(), std::vector<LogEntry>{no_device_tree()});
}

// The first choice holds for the rest of the library's life.
TEST_F(CalibrationPath, SecondCallKeepsFirstChoice) {
    use_temp_folder();
    dir_.write("product-name", "phone");
    create("AS7341_phone.xml");
    ASSERT_EQ(resolve(), dir_.file("AS7341_phone.xml"));
    std::filesystem::remove(dir_.file("AS7341_phone.xml"));
    dir_.write("product-name", "tablet");
    create("AS7341_tablet.xml");
    log_.clear();
    EXPECT_EQ(resolve(), dir_.file("AS7341_phone.xml"));
    EXPECT_TRUE(log_.entries().empty());

    path_testing::reset_file_path();
    std::filesystem::remove(dir_.file("product-name"));
    ASSERT_EQ(resolve(), dir_.file("AS7341.xml"));
    dir_.write("product-name", "tablet");
    log_.clear();
    EXPECT_EQ(resolve(), dir_.file("AS7341.xml"));
    EXPECT_TRUE(log_.entries().empty());
}

// The shipped library consults the device's own files.
TEST_F(CalibrationPath, DevicePaths) {
    const path_testing::Locations device = path_testing::device_locations();
    EXPECT_EQ(device.product_prefix, kDevicePrefix);
    EXPECT_EQ(device.default_path, kDeviceDefault);
    EXPECT_EQ(device.device_tree, kDeviceTree);
    if (exists(kDeviceTree) || exists(kDevicePrefix + "phone.xml")) {
        GTEST_SKIP() << "this machine has the device's files";
    }

    path_testing::restore_device_locations();
    EXPECT_EQ(resolve(), kDeviceDefault);
    EXPECT_EQ(log_.entries(), std::vector<LogEntry>{no_device_tree()});

    path_testing::reset_file_path();
    log_.clear();
    use_device_paths_with_product_name(std::string("phone\0", 6));
    EXPECT_EQ(resolve(), kDeviceDefault);
    EXPECT_EQ(log_.entries(), std::vector<LogEntry>{not_found(kDevicePrefix + "phone.xml")});
}

// The 35-character device prefix leaves room for a name of 216 bytes in the 255
// characters of the buffer: 217 to 220 bytes leave no room for ".xml", from 221 the name
// itself does not fit. Each failed step empties the buffer and the rest goes on.
TEST_F(CalibrationPath, NameLengthLimits) {
    ASSERT_EQ(kDevicePrefix.size(), 35u);
    ScopedWorkingDirectory inside(dir_.path());
    struct Case {
        std::size_t name_bytes;  // written to the device tree (at most 255 are read)
        std::vector<LogEntry> log;
    } const cases[] = {
        {216, {not_found(kDevicePrefix + std::string(216, 'n') + ".xml")}},
        {217, {step_failed(kAppendSuffix, ERANGE), not_found("")}},
        {220, {step_failed(kAppendSuffix, ERANGE), not_found("")}},
        {221, {step_failed(kAppendName, ERANGE), not_found(".xml")}},
        {255, {step_failed(kAppendName, ERANGE), not_found(".xml")}},
        {300, {step_failed(kAppendName, ERANGE), not_found(".xml")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.name_bytes) + " bytes");
        path_testing::reset_file_path();
        log_.clear();
        use_device_paths_with_product_name(std::string(c.name_bytes, 'n'));
        EXPECT_EQ(resolve(), kDeviceDefault);
        EXPECT_EQ(log_.entries(), c.log);
    }
    EXPECT_EQ(std::string(kDevicePrefix + std::string(216, 'n') + ".xml").size(), 255u);

    // What a failed step leaves in the buffer is never used, even when it names a file:
    // a name too long to fit must not pick up ".xml" from the working folder.
    SCOPED_TRACE("name too long, \".xml\" exists");
    path_testing::reset_file_path();
    log_.clear();
    create(".xml");
    use_device_paths_with_product_name(std::string(221, 'n'));
    EXPECT_EQ(resolve(), kDeviceDefault);
    EXPECT_EQ(log_.entries(),
              (std::vector<LogEntry>{step_failed(kAppendName, ERANGE), not_found(".xml")}));
}

// A prefix of the device prefix's length in the temporary folder: the longest name that
// fits finds its product file.
TEST_F(CalibrationPath, LongestNameFindsProductFile) {
    const std::size_t fixed = dir_.path().size() + std::string("/AS7341_").size();
    if (fixed > kDevicePrefix.size()) GTEST_SKIP() << "temporary folder path too long";
    const std::string prefix =
        dir_.path() + "/" + std::string(kDevicePrefix.size() - fixed, 'p') + "AS7341_";
    ASSERT_EQ(prefix.size(), kDevicePrefix.size());
    const std::string name(216, 'n');
    path_testing::set_locations(
        {prefix, dir_.file("AS7341.xml"), dir_.write("product-name", name)});
    dir_.write(prefix.substr(dir_.path().size() + 1) + name + ".xml", "");
    EXPECT_EQ(resolve(), prefix + name + ".xml");
    EXPECT_TRUE(log_.entries().empty());
}

// Buffer copies that do not fit are logged with their own step; a default that does not
// fit leaves the buffer empty.
TEST_F(CalibrationPath, CopiesThatDoNotFit) {
    ScopedWorkingDirectory inside(dir_.path());
    const std::string too_long = dir_.path() + "/" + std::string(300, 'x');
    path_testing::set_locations({too_long, too_long, dir_.write("product-name", "phone")});
    EXPECT_EQ(resolve(), "");
    const std::vector<LogEntry> expected = {
        step_failed("strcpy_s(filePath, FILE_PATH_MAX, AS7341_XML_PATH)", ERANGE),
        not_found("phone.xml"),
        step_failed("strcpy_s(filePath, FILE_PATH_MAX, AS7341_XML_PATH_DEFAULT)", ERANGE),
    };
    EXPECT_EQ(log_.entries(), expected);
}

}  // namespace
