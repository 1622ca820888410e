// The conversion of names to the bet file's character set.
#include <gtest/gtest.h>

#include <string>

#include "game/Cp1252.h"

namespace {

struct Conversion {
    std::string utf8;
    std::string cp1252;
};

class Utf8ToCp1252Test : public ::testing::TestWithParam<Conversion> {};

TEST_P(Utf8ToCp1252Test, GivesOneByteACharacter) {
    // Starting from a filled string catches a conversion that appends, or that returns early on
    // empty input without clearing the output.
    std::string out = "left over";
    ASSERT_TRUE(Utf8ToCp1252(GetParam().utf8, out)) << GetParam().utf8;
    EXPECT_EQ(out, GetParam().cp1252);
}

// The literal for "\x80" is split before the "5" because a hex escape takes in all hex digits that
// follow it. The last case passes its length, since a plain literal would end at the embedded zero
// byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToCp1252Test,
    ::testing::Values(
        Conversion{"", ""}, Conversion{"Peter Smith", "Peter Smith"},
        Conversion{"Jos\u00e9", "Jos\xe9"}, Conversion{"\u00ff", "\xff"},
        Conversion{"\u00a0", "\xa0"}, Conversion{"\u00c0\u00d7\u00df", "\xc0\xd7\xdf"},
        // The block where the set differs from Latin-1.
        Conversion{"\u20ac", "\x80"}, Conversion{"\u201a", "\x82"}, Conversion{"\u0192", "\x83"},
        Conversion{"\u201e", "\x84"}, Conversion{"\u2026", "\x85"}, Conversion{"\u2020", "\x86"},
        Conversion{"\u2021", "\x87"}, Conversion{"\u02c6", "\x88"}, Conversion{"\u2030", "\x89"},
        Conversion{"\u0160", "\x8a"}, Conversion{"\u2039", "\x8b"}, Conversion{"\u0152", "\x8c"},
        Conversion{"\u017d", "\x8e"}, Conversion{"\u2018", "\x91"}, Conversion{"\u2019", "\x92"},
        Conversion{"\u201c", "\x93"}, Conversion{"\u201d", "\x94"}, Conversion{"\u2022", "\x95"},
        Conversion{"\u2013", "\x96"}, Conversion{"\u2014", "\x97"}, Conversion{"\u02dc", "\x98"},
        Conversion{"\u2122", "\x99"}, Conversion{"\u0161", "\x9a"}, Conversion{"\u203a", "\x9b"},
        Conversion{"\u0153", "\x9c"}, Conversion{"\u017e", "\x9e"}, Conversion{"\u0178", "\x9f"},
        Conversion{"Zo\u00eb \u20ac5",
                   "Zo\xeb \x80"
                   "5"},
        Conversion{std::string("\n\t\0\x7f", 4), std::string("\n\t\0\x7f", 4)}));

class Utf8ToCp1252RefusedTest : public ::testing::TestWithParam<std::string> {};

// Each input must fail both functions, so a name that cannot be converted is never reported as
// writable.
TEST_P(Utf8ToCp1252RefusedTest, RefusesWhatTheSetCannotHold) {
    std::string out;
    EXPECT_FALSE(Utf8ToCp1252(GetParam(), out));
    EXPECT_FALSE(IsWritableName(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToCp1252RefusedTest,
                         ::testing::Values("\u0141ukasz",              // Polish L with stroke
                                           "\u65e5\u672c",             // CJK
                                           "\U0001F600",               // beyond the first plane
                                           "\u0100", "\u2019x\u2028",  // line separator
                                           "\xe9t\xe9",                // Latin-1 bytes, not UTF-8
                                           "\xc3",                     // cut short
                                           "a\xe2\x82",                // cut short
                                           "\x80", "\xbf",             // stray continuation bytes
                                           "\xc0\xaf", "\xc1\xbf",     // overlong ASCII
                                           "\xe0\x80\xaf",             // overlong, three bytes
                                           "\xc3\x28",                 // bad continuation
                                           "\xed\xa0\x80",             // a surrogate
                                           "\xf8\x88\x80\x80\x80", "\xfe", "\xff"));

TEST(Utf8ToCp1252, RefusesEveryC1Control) {
    // The five bytes that Windows-1252 leaves undefined are among these code points.
    for (unsigned cp = 0x80; cp <= 0x9f; ++cp) {
        // In UTF-8 the code points 0x80 to 0x9f are the byte 0xc2 followed by the code point
        // itself. U+0085 is therefore c2 85 and is refused, although the byte 0x85 is a valid
        // result for U+2026.
        const std::string utf8{static_cast<char>(0xc2), static_cast<char>(cp)};
        std::string out;
        EXPECT_FALSE(Utf8ToCp1252(utf8, out)) << std::hex << cp;
    }
}

// Newline, tab, zero and 0x7f pass Utf8ToCp1252 in the table above, so refusing them is the name
// check's own work. The name with the zero byte needs its explicit length of 4, or it would shrink
// to "A" and be accepted.
TEST(IsWritableName, RefusesControlCharacters) {
    for (const std::string& name :
         {std::string("Ann\nLee"), std::string("Ann\r"), std::string("\tAnn"),
          std::string("A\0nn", 4), std::string("Ann\x7f"), std::string("\x1b[1m")}) {
        EXPECT_FALSE(IsWritableName(name)) << name;
    }
}

// The empty name passes here, because this check looks at characters only; CheckBet is what turns
// an empty name down.
TEST(IsWritableName, AcceptsEveryPrintableCharacterOfTheSet) {
    for (const std::string& name :
         {std::string(""), std::string(" "), std::string("Peter Smith"),
          std::string("~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./"), std::string("Jos\u00e9"),
          std::string("\u0160imon \u20ac\u2122\u0178"), std::string("\u00a0\u00ad\u00ff")}) {
        EXPECT_TRUE(IsWritableName(name)) << name;
    }
}

// The two refusals have different causes: the newline has a byte but is a control character, while
// U+0141 has no byte in the set.
TEST(NameToCp1252, GivesTheBytesOfWritableNamesOnly) {
    std::string bytes;
    ASSERT_TRUE(NameToCp1252("Jos\u00e9 \u20ac", bytes));
    EXPECT_EQ(bytes, "Jos\xe9 \x80");
    EXPECT_FALSE(NameToCp1252("Jos\u00e9\n", bytes));
    EXPECT_FALSE(NameToCp1252("\u0141", bytes));
}

}  // namespace
