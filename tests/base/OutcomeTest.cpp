// The shared failure shape: which codes are failures, and what a reason looks like when shown.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "base/Outcome.h"

namespace {

TEST(Outcome, OnlyANegativeCodeIsAFailureAndItKeepsItsReason) {
    const struct Case {
        const char* what;
        Outcome outcome;
        bool ok;
        int32_t code;
        const char* why;
        const char* shown;
    } cases[] = {
        {"default", Outcome(), true, 0, "", "0"},
        {"zero", Outcome(0), true, 0, "", "0"},
        // A positive code is a success that says something more, not a failure.
        {"positive", Outcome(1), true, 1, "", "1"},
        {"bare failure", Outcome(-2005530516), false, -2005530516, "", "-2005530516"},
        {"failure with reason", Outcome(-2147467259, "a.bmp: the file is missing"), false,
         -2147467259, "a.bmp: the file is missing", "-2147467259 (a.bmp: the file is missing)"},
        {"layer without codes", Outcome::Failure("could not save"), false, Outcome::kFailed,
         "could not save", "-1 (could not save)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.outcome.Ok(), c.ok);
        EXPECT_EQ(static_cast<bool>(c.outcome), c.ok);
        EXPECT_EQ(c.outcome.Code(), c.code);
        EXPECT_TRUE(c.outcome == c.code);
        EXPECT_FALSE(c.outcome == c.code + 1);
        EXPECT_EQ(c.outcome.Why(), c.why);
        std::ostringstream shown;
        shown << c.outcome;
        EXPECT_EQ(shown.str(), c.shown);
    }
}

}  // namespace
