/*
 * Tests the path from a typed colour text to a number, a clamped colour or an error message. One
 * table of texts drives TryTextToInt, TextToInt and CheckRGB together, so a change to the accepted
 * syntax shows up in all three. The remaining tests cover very long texts, the wrapping of error
 * texts into messages, clamping, trimming and comparison.
 */
#include "core/ColourText.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace rindel {
namespace {

// Spelt out here instead of taken from Msg, so that a change of wording makes these tests fail.
const std::string kRange = "ＲＧＢ値は０～２５５の範囲で設定してください。";

std::string NotInteger(std::string_view text) {
    return "'" + std::string(text) + "' は整数ではありません";
}

struct ConversionCase {
    std::string text;
    // A value outside 0 to 255 still counts as converted; only CheckRGB rejects it.
    std::optional<std::int32_t> value; // nullopt: the conversion fails
};

// GoogleTest finds this through argument-dependent lookup and prints the text for a failing case
// instead of the bytes of the struct.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

// The conversion, the raising form and the check must agree on every text.
TEST_P(Conversion, ConvertsAndChecksAlike) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(TryTextToInt(c.text), c.value);

    // Starts non-empty so that a passing check has to clear it; with an empty start, a CheckRGB
    // that left the string alone would go unnoticed.
    std::string errorText = "left over";
    const bool passed = CheckRGB(c.text, errorText);
    if (!c.value) {
        // Caught by hand because the message must be compared as well as the type of the
        // exception.
        try {
            TextToInt(c.text);
            ADD_FAILURE() << "TextToInt accepted the text";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), NotInteger(c.text));
        }
        EXPECT_FALSE(passed);
        EXPECT_EQ(errorText, NotInteger(c.text));
    } else {
        EXPECT_EQ(TextToInt(c.text), *c.value);
        // Two different failures are told apart here: "abc" has no value and gives the
        // not-an-integer text, while "256" converts and then gives the range text.
        const bool inRange = *c.value >= 0 && *c.value <= 255;
        EXPECT_EQ(passed, inRange);
        EXPECT_EQ(errorText, inRange ? "" : kRange);
    }
}

// Hexadecimal texts are read as 32-bit patterns, and the sign is applied afterwards: "$FFFFFFFF"
// is -1, so "-$FFFFFFFF" is 1, and "-$80000000" wraps back to the smallest value. Decimal texts
// have to fit the signed range, so "2147483648" fails. Leading zeros do not use up the eight
// hexadecimal digits. Blanks are accepted only as spaces before the number, not as tabs, after the
// sign or at the end.
const ConversionCase kConversionCases[] = {
    {"255", 255},
    {"0", 0},
    {"-0", 0},
    {"007", 7},
    {"010", 10},
    {"  12", 12},
    {"+12", 12},
    {"$FF", 255},
    {"x1f", 31},
    {"X1F", 31},
    {"0XFF", 255},
    {"0xff", 255},
    {"-x1f", -31},
    {"-$FFFFFFFF", 1},
    {"-1", -1},
    {"-$10", -16},
    {"256", 256},
    {"0x100", 256},
    {"$FFFFFFFF", -1},
    {"$80000000", -2147483647 - 1},
    {"-$80000000", -2147483647 - 1},
    {"$7FFFFFFF", 2147483647},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"+2147483647", 2147483647},
    {"$000000000000FFFFFFFF", -1},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999999", std::nullopt},
    {"$100000000", std::nullopt},
    {"$0100000000", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"0x", std::nullopt},
    {"-0x", std::nullopt},
    {"x", std::nullopt},
    {"12 ", std::nullopt},
    {"\t12", std::nullopt},
    {"\n12", std::nullopt},
    {"1 2", std::nullopt},
    {"- 12", std::nullopt},
    {"+-12", std::nullopt},
    {"--12", std::nullopt},
    {"12.0", std::nullopt},
    {"1e3", std::nullopt},
    {"abc", std::nullopt},
    {"$G", std::nullopt},
    {"$-1", std::nullopt},
    {"0$1", std::nullopt},
    {"0x0x1", std::nullopt},
    {"$ 1", std::nullopt},
    {"5%", std::nullopt},
    {"２５５", std::nullopt},
    {"\xE3\x80\x80"
     "12",
     std::nullopt},                   // full-width space before the number
    {"12\xEF\xBC\x90", std::nullopt}, // a full-width digit after it
};

INSTANTIATE_TEST_SUITE_P(EdgeCases, Conversion, ::testing::ValuesIn(kConversionCases));

// Very long inputs: digits and blanks are counted, not accumulated past 32 bits.
TEST(ColourText, LongTextsConvertWithoutOverflow) {
    EXPECT_EQ(TryTextToInt(std::string(100000, ' ') + "12"), 12);
    EXPECT_EQ(TryTextToInt(std::string(100000, '0') + "255"), 255);
    // The zeros add nothing, so this is -$10, which is -16.
    EXPECT_EQ(TryTextToInt("-$" + std::string(100000, '0') + "10"), -16);
    // Here the zeros follow a 1 and do count, so the value is far too large and must fail instead
    // of wrapping round to some small number.
    EXPECT_EQ(TryTextToInt("1" + std::string(100000, '0')), std::nullopt);
    EXPECT_EQ(TryTextToInt("$1" + std::string(100000, '0')), std::nullopt);
}

TEST(ColourText, CheckEmptiesTheErrorTextOfAnEarlierFailure) {
    std::string errorText;
    EXPECT_FALSE(CheckRGB("abc", errorText));
    EXPECT_EQ(errorText, NotInteger("abc"));
    EXPECT_TRUE(CheckRGB("12", errorText));
    EXPECT_EQ(errorText, "");
}

TEST(ColourText, MessagesWrapTheErrorTextInQuotes) {
    EXPECT_EQ(FillColorMessage(Component::Red, NotInteger("")),
              "任意の色のＲ値が異常です。エラーメッセージ\"'' は整数ではありません\"");
    EXPECT_EQ(TableRowMessage(3, Component::Green, kRange),
              "指定色の3行目のＧ値が異常です。エラーメッセージ\"" + kRange + "\"");
    EXPECT_EQ(TableRowMessage(12, Component::Blue, "x"),
              "指定色の12行目のＢ値が異常です。エラーメッセージ\"x\"");

    // Runs the real sequence once: the text CheckRGB leaves behind is what goes into the row
    // message, single quotes inside double ones.
    std::string errorText;
    ASSERT_FALSE(CheckRGB("5%", errorText));
    EXPECT_EQ(TableRowMessage(2, Component::Red, errorText),
              "指定色の2行目のＲ値が異常です。エラーメッセージ\"'5%' は整数ではありません\"");
}

TEST(ColourText, ReadFillColorClampsEachComponent) {
    // Out of range is no error here, unlike in CheckRGB: 300 becomes 255 and -5 becomes 0.
    EXPECT_EQ(ReadFillColor("300", "-5", " 128"), (Rgb{255, 0, 128}));
    EXPECT_EQ(ReadFillColor("$FF", "0x10", "+7"), (Rgb{255, 16, 7}));
}

// The components are converted in the order red, green, blue. In the first case 300 and -5 would
// merely be clamped, so "abc" is the text reported; in the second the empty green is reported
// before the "x" in blue.
TEST(ColourText, ReadFillColorFailsAtTheFirstTextThatDoesNotConvert) {
    const struct {
        const char* red;
        const char* green;
        const char* blue;
        const char* bad;
    } cases[] = {
        {"abc", "300", "-5", "abc"},
        {"1", "", "x", ""},
        {"1", "2", "3 ", "3 "},
    };
    for (const auto& c : cases) {
        try {
            ReadFillColor(c.red, c.green, c.blue);
            ADD_FAILURE() << "accepted " << c.red << "," << c.green << "," << c.blue;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), NotInteger(c.bad));
        }
    }
}

TEST(ColourText, ClampComponent) {
    // The 64-bit extremes show that clamping has to come before narrowing to int: the low 32 bits
    // of INT64_MAX are -1, which would clamp to 0 instead of 255.
    const struct {
        std::int64_t value;
        int expected;
    } cases[] = {{300, 255}, {-5, 0}, {0, 0},           {128, 128},    {255, 255},
                 {256, 255}, {-1, 0}, {INT64_MAX, 255}, {INT64_MIN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampComponent(c.value), c.expected) << c.value;
}

TEST(ColourText, IntToText) {
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(255), "255");
    EXPECT_EQ(IntToText(-12), "-12");
    EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
}

// Bytes up to 0x20 are dropped from the ends only, so the space in "7 8" stays, as does 0x7F. The
// explicit length 8 is needed because the text starts with a zero byte, where a plain literal
// would end.
TEST(ColourText, TrimBlanksDropsControlBytesAndSpacesAtBothEnds) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {" 7\t", "7"},
        {" \t \t", ""},
        {"", ""},
        {std::string("\0\x01 7 8\x1F\x20", 8), "7 8"},
        {"\xE3\x80\x80"
         "7",
         "\xE3\x80\x80"
         "7"}, // a full-width space stays
        {"7\xE3\x80\x80", "7\xE3\x80\x80"},
        {"\x7F"
         "7",
         "\x7F"
         "7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimBlanks(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ColourText, TextEqualityIsByteWise) {
    EXPECT_FALSE(TextEquals("7", "07"));
    EXPECT_TRUE(TextEquals("", ""));
    EXPECT_FALSE(TextEquals("a", "A"));
    EXPECT_FALSE(TextEquals("7", "7 "));
    EXPECT_TRUE(TextEquals("２５５", "２５５"));
}

} // namespace
} // namespace rindel
