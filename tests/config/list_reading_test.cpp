// The loader's two list helpers, and number reading under a decimal-comma locale.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "speclight.h"
#include "speclight_loader.hpp"
#include "support/scoped_locale.h"

namespace {

using Items = std::vector<std::string>;

// The count of items is one more than the count of commas, so empty text gives one empty item, not
// none, and ",," gives three. Nothing is trimmed or dropped.
TEST(GetStringArray, SplitsAtEveryComma) {
    struct Case {
        const char* name;
        std::string text;
        Items items;
    } const cases[] = {
        {"empty text", "", {""}},
        {"one item", "1.5", {"1.5"}},
        {"trailing comma", "1,2,", {"1", "2", ""}},
        {"commas only", ",,", {"", "", ""}},
        {"spaces and line breaks kept", " F1 ,\nF2\n", {" F1 ", "\nF2\n"}},
        {"line break is no separator", "1\n2,3", {"1\n2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_string_array(c.text), c.items);
    }
}

// Each test gets its own fixture, so values_ starts at -1 in every slot. No list below holds -1,
// so a slot that still reads -1 was not written.
class GetFloatArray : public ::testing::Test {
  protected:
    // The element belongs to document_: a second parse in the same test would clear the document
    // and leave the earlier pointer dangling.
    const tinyxml2::XMLElement* parse(const char* xml) {
        document_.Parse(xml);
        EXPECT_FALSE(document_.Error()) << xml;
        return document_.FirstChildElement("root");
    }

    // Whitespace is preserved so that spaces and line breaks inside a list reach the helper as
    // written.
    tinyxml2::XMLDocument document_{true, tinyxml2::PRESERVE_WHITESPACE};
    double values_[4] = {-1, -1, -1, -1};
};

TEST_F(GetFloatArray, ExactCountStoresAll) {
    // A leading space, a line break and a hexadecimal item (0x1p3 is 1 * 2^3 = 8) must all
    // convert. The four values are exact in single precision, so plain equality holds.
    const auto* root = parse("<root><list>0.5, 1.25,\n-2,0x1p3</list></root>");
    EXPECT_EQ(get_float_array_from_elem(root, "list", values_, 4), SPEC_OK);
    EXPECT_EQ(values_[0], 0.5);
    EXPECT_EQ(values_[1], 1.25);
    EXPECT_EQ(values_[2], -2.0);
    EXPECT_EQ(values_[3], 8.0);
}

TEST_F(GetFloatArray, WrongCountStoresWhatFits) {
    const auto* root = parse("<root><short>1,2</short><long>1,2,3,4,5</long></root>");
    EXPECT_EQ(get_float_array_from_elem(root, "short", values_, 4), SPEC_ERR_CONFIG);
    EXPECT_EQ(values_[0], 1.0);
    EXPECT_EQ(values_[1], 2.0);
    EXPECT_EQ(values_[2], -1.0) << "entries beyond the list stay";
    // values_ still holds 1, 2, -1, -1 from the short list, so the 3 in slot 2 can only come from
    // this call.
    EXPECT_EQ(get_float_array_from_elem(root, "long", values_, 3), SPEC_ERR_CONFIG);
    EXPECT_EQ(values_[2], 3.0);
    EXPECT_EQ(values_[3], -1.0) << "items beyond the count are not looked at";
}

TEST_F(GetFloatArray, MissingPiecesAreReported) {
    const auto* root = parse("<root><list>1</list><nested><list>2</list></nested></root>");
    EXPECT_EQ(get_float_array_from_elem(nullptr, "list", values_, 1), SPEC_ERR_PARAM);
    EXPECT_EQ(get_float_array_from_elem(root, nullptr, values_, 1), SPEC_ERR_PARAM);
    EXPECT_EQ(get_float_array_from_elem(root, "list", nullptr, 1), SPEC_ERR_PARAM);
    EXPECT_EQ(get_float_array_from_elem(root, "List", values_, 1), SPEC_ERR_CONFIG)
        << "names are case-sensitive";
    EXPECT_EQ(get_float_array_from_elem(root->FirstChildElement("nested"), "missing", values_, 1),
              SPEC_ERR_CONFIG);
    // The calls above that pass values_ share it, so one check at the end covers them.
    EXPECT_EQ(values_[0], -1.0) << "nothing was stored";
}

// Conversion failures are the caller's to catch: the loader aborts on them.
TEST_F(GetFloatArray, ConversionFailuresPassOut) {
    const auto* root = parse(
        "<root><letters>1,x</letters><empty/><huge>1e39</huge>"
        "<comment><!-- c -->1</comment></root>");
    EXPECT_THROW(get_float_array_from_elem(root, "letters", values_, 2), std::invalid_argument);
    EXPECT_EQ(values_[0], 1.0) << "items before the failure are stored";
    // An element without text ends in the same exception as an unreadable item, not in a status
    // code.
    EXPECT_THROW(get_float_array_from_elem(root, "empty", values_, 1), std::invalid_argument);
    // 1e39 fits a double but exceeds the largest float, about 3.4e38: items are read in single
    // precision although they are stored as doubles.
    EXPECT_THROW(get_float_array_from_elem(root, "huge", values_, 1), std::out_of_range);
    // The text is the first child only when that child is text.
    EXPECT_THROW(get_float_array_from_elem(root, "comment", values_, 1), std::invalid_argument);
}

TEST_F(GetFloatArray, IgnoresTheProcessLocale) {
    speclight::test::ScopedLocale locale;
    SPECLIGHT_USE_DECIMAL_COMMA_OR_SKIP(locale);
    // Shows that the locale is in force: strtof stops at the point and returns 0. Without this
    // check the test could pass under an ordinary locale.
    ASSERT_EQ(std::strtof("0.5", nullptr), 0.0f) << "the locale reads a decimal comma";
    // "0,5" splits in two, so the list has five items for a count of four: an error, with the
    // first four stored and the last not reached.
    const auto* root = parse("<root><list>0.5,1.25e-1,0,5,-0x1.8p0</list></root>");
    EXPECT_EQ(get_float_array_from_elem(root, "list", values_, 4), SPEC_ERR_CONFIG);
    EXPECT_EQ(values_[0], 0.5);
    EXPECT_EQ(values_[1], 0.125);
    EXPECT_EQ(values_[2], 0.0) << "a decimal comma is a separator, as everywhere";
    EXPECT_EQ(values_[3], 5.0);
}

}  // namespace
