// The program's 255-character strings: whatever is put into one, it holds at most 255.
#include <gtest/gtest.h>

#include <string>

#include "platform/pcstring.h"

namespace {

TEST(Str255, CutsAt255) {
    const std::string long_text(300, 'a');
    Str255 s(long_text);
    EXPECT_EQ(s.len, 255);
    s.push_back('b');
    EXPECT_EQ(s.len, 255);
    EXPECT_EQ(s[254], 'a');
    Str255 half(std::string(200, 'c'));
    Str255 sum = half + half;
    EXPECT_EQ(sum.len, 255);
    EXPECT_EQ(sum.view(), std::string(255, 'c'));
    Str255 greeting = "Dosahl si ";
    greeting.append("25");
    greeting.append(" bodu");
    EXPECT_EQ(greeting, "Dosahl si 25 bodu");
}

}  // namespace
