#include "platform/process.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* text;
    std::vector<std::string> words;
};

TEST(SplitParameters, QuotesGroupAndBlanksSeparate) {
    const std::vector<SplitCase> cases = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"D:\\Work Dir\\x\" \"y\"", {"D:\\Work Dir\\x", "y"}},
        {"*.jpg \"W\"", {"*.jpg", "W"}},
        {"\"\" a", {"", "a"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"; rm -rf $(x) `y`\"", {"; rm -rf $(x) `y`"}},
        {"0.7 0.3", {"0.7", "0.3"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(platform::SplitParameters(c.text), c.words) << c.text;
}

}  // namespace
