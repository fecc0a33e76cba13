// Reference lights and the reference CCT, checked against the CIE's own tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "common/tool_error.h"
#include "io/csv_table.h"
#include "model/light_sources.h"
#include "model/reference_colorimetry.h"

namespace speclight::host {
namespace {

std::string data_path(const std::string& name) {
    return std::string(SPECLIGHT_SOURCE_DIR) + "/data/" + name;
}

std::map<int, double> cie_table(const std::string& name) {
    const CsvTable table = CsvTable::read(data_path(name));
    std::map<int, double> values;
    for (const CsvRow& row : table.rows()) {
        values[static_cast<int>(table.number(row, 0))] = table.number(row, 1);
    }
    return values;
}

// The CIE tabulates D65 and D50 at 1 nm as S0 + M1 S1 + M2 S2 with M1, M2 rounded to three
// decimals and the 10 nm components interpolated linearly; the tables keep six digits.
TEST(Daylight, ReproducesTheCieTablesOfD65AndD50) {
    const DaylightComponents components =
        load_daylight_components(data_path("cie_daylight_components_10nm.csv"));
    for (const char* name : {"D65", "D50"}) {
        SCOPED_TRACE(name);
        const Spectrum ours = daylight_spectrum(named_daylight_cct(name), components);
        const std::map<int, double> cie = cie_table(std::string("illuminants/") + name + ".csv");
        double worst = 0.0;
        for (int nm = kFirstNm; nm <= 830; ++nm) {
            worst = std::max(worst, std::fabs(ours[nm - kFirstNm] - cie.at(nm)));
        }
        EXPECT_LE(worst, 1e-3);
    }
}

TEST(Daylight, ContinuesBeyond830NmAsAPlanckianOfTheSameTemperature) {
    const Spectrum d65 = daylight_spectrum(6504.0, bundled_daylight_components());
    const Spectrum planck = planck_spectrum(6504.0);
    // Same shape beyond 830 nm: the ratio to the Planckian is one constant.
    const double ratio = d65[831 - kFirstNm] / planck[831 - kFirstNm];
    for (int nm = 832; nm <= kLastNm; ++nm) {
        EXPECT_NEAR(d65[nm - kFirstNm] / planck[nm - kFirstNm], ratio, 1e-12 * ratio);
    }
    EXPECT_GT(ratio, 0.0);
}

TEST(NamedDaylight, AppliesTheCieAdjustmentOfC2) {
    EXPECT_DOUBLE_EQ(named_daylight_cct("D65"), 6500.0 * 1.4388 / 1.4380);
    EXPECT_DOUBLE_EQ(named_daylight_cct("D55"), 5500.0 * 1.4388 / 1.4380);
    EXPECT_EQ(named_daylight_cct("D6"), 0.0);
    EXPECT_EQ(named_daylight_cct("F65"), 0.0);
}

// Reference values: the CCT and Duv that data/cie_illuminant_cct.csv records as computed
// from the full-precision CIE functions over 360..830 nm by a separate program. Ours sums
// the library's table over 380..780 nm, as the library does; the shorter range moves the
// CCT of the bluest lights by up to 2 K and Duv by up to 2e-5.
TEST(ReferenceCct, AgreesWithTheRecordedChecksOfTheCieIlluminants) {
    const CsvTable table = CsvTable::read(data_path("cie_illuminant_cct.csv"));
    const std::size_t name_col = table.column("illuminant");
    const std::size_t cct_col = table.column("cct_K_computed_check");
    const std::size_t duv_col = table.column("duv_computed_check");
    int checked = 0;
    for (const CsvRow& row : table.rows()) {
        const std::string name = table.text(row, name_col);
        SCOPED_TRACE(name);
        const Spectrum spectrum =
            light_spectrum("file:illuminants/" + name + ".csv", data_path(""));
        const CctDuv result = reference_cct(tristimulus(spectrum));
        EXPECT_NEAR(result.cct_k, table.number(row, cct_col), 2.5);
        EXPECT_NEAR(result.duv, table.number(row, duv_col), 3e-5);
        ++checked;
    }
    EXPECT_EQ(checked, 24);
}

TEST(ReferenceCct, FindsThePlanckianTemperatureItself) {
    for (const double temp_k : {1500.0, 2700.0, 4000.0, 6500.0, 12000.0, 50000.0}) {
        SCOPED_TRACE(temp_k);
        const CctDuv result = reference_cct(tristimulus(planck_spectrum(temp_k)));
        EXPECT_NEAR(result.cct_k, temp_k, temp_k * 1e-6);
        EXPECT_NEAR(result.duv, 0.0, 1e-9);
    }
}

TEST(LightSpectrum, NamesTheFaultOfASourceText) {
    struct Case {
        const char* source;
        const char* message;
    } const kCases[] = {
        {"planck:500", "light 'planck:500': planck: needs a temperature of 1000..100000 K"},
        {"planck:warm", "light 'planck:warm': planck: needs a temperature of 1000..100000 K"},
        {"daylight:3000",
         "light 'daylight:3000': daylight: needs a temperature of 4000..25000 K or a name such "
         "as D65"},
        {"file:", "light 'file:': file: needs a path"},
        {"led:4000",
         "light 'led:4000': unknown kind; use planck:T, daylight:T, daylight:D65 or file:PATH"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.source);
        try {
            light_spectrum(c.source, ".");
            ADD_FAILURE() << "no error";
        } catch (const ToolError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// Readings are modelled to 1000 nm: a file that stops at 780 nm is fine for a lamp dark by
// then (the CIE tables of fluorescent lamps and LEDs), not for one cut short while bright.
TEST(LightSpectrum, ForCountsRefusesAFileCutShortWhileBright) {
    const std::string dir = ::testing::TempDir();
    const auto write_cut = [&](const std::string& name, double share_at_780) {
        std::string text = "wavelength_nm,value\n";
        for (int nm = kFirstNm; nm <= kLastVisibleNm; ++nm) {
            // Rising to 1 at 600 nm, then falling linearly to `share_at_780`.
            const double value =
                nm <= 600 ? (nm - 370) / 230.0 : 1.0 - (1.0 - share_at_780) * (nm - 600) / 180.0;
            text += std::to_string(nm) + "," + std::to_string(value) + "\n";
        }
        const std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return "file:" + path;
    };
    const std::string bright = write_cut("cut_bright.csv", 0.10);
    const std::string faded = write_cut("cut_faded.csv", 0.09);
    const std::string fluorescent = "file:" + data_path("illuminants/F11.csv");

    EXPECT_EQ(light_spectrum_for_counts(faded, "."), light_spectrum(faded, "."));
    EXPECT_EQ(light_spectrum_for_counts(fluorescent, "."), light_spectrum(fluorescent, "."));
    EXPECT_NO_THROW(light_spectrum(bright, "."));  // its colorimetry stops at 780 nm anyway
    try {
        light_spectrum_for_counts(bright, ".");
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_EQ(
            std::string(error.what())
                .rfind(bright.substr(5) + ": the spectrum ends at 780 nm at 10 % of its peak", 0),
            0u)
            << error.what();
    }
}

}  // namespace
}  // namespace speclight::host
