#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file_system.h"
#include "tests/test_support.h"

namespace {

TEST(NameMatches, WildcardsCaseAndPlainBrackets) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*M.jpg", "catM.JPG", true},
        {"*M.jpg", "cat.jpg", false},
        {"*M.jpg", "aMM.jpg", true},  // the star gives back what the rest needs
        {"a*b*c", "axxbyybzc", true},
        {"a*b*c", "axxbyybz", false},
        {"?.jpg", "a.jpg", true},
        {"?.jpg", "ab.jpg", false},
        {"*", "", true},
        {"", "a", false},
        // Brackets are characters like any other.
        {"photo[1].jpg", "photo[1].jpg", true},
        {"photo[1].jpg", "photo1.jpg", false},
        {"photo[12].jpg", "photo1.jpg", false},
        {"photo[!1].jpg", "photo2.jpg", false},
        {"*[*", "a[b", true},
        {"a\\*", "a\\b", true},  // no escape character either
        // Letters beyond ASCII, in UTF-8.
        {"\xC3\xA4rger.JPG", "\xC3\x84rger.jpg", true},                          // ä, Ä
        {"\xD0\xB4\xD0\xBE\xD0\xBC.jpg", "\xD0\x94\xD0\x9E\xD0\x9C.JPG", true},  // дом, ДОМ
        {"?rger.jpg", "\xC3\x84rger.jpg", true},  // ? is one character, not one byte
        {"\xC3\xA4rger.jpg", "arger.jpg", false},
        // Bytes that are no UTF-8 stand for themselves.
        {"\xFF.jpg", "\xFF.JPG", true},
        {"\xFF.jpg", "\xFE.jpg", false},
        {"\xC3.jpg", "\xC3.jpg", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::NameMatches(c.pattern, c.name), c.matches)
            << c.pattern << " / " << c.name;
    EXPECT_TRUE(platform::SameNameIgnoringCase("IMG_2041.JPG", "img_2041.jpg"));
    EXPECT_FALSE(platform::SameNameIgnoringCase("a*.jpg", "ab.jpg"));  // no wildcards here
}

TEST(PathIgnoringCase, FallsBackToTheOneNameDifferingInCase) {
    testing_support::ScratchDir dir;
    for (const char* name : {"IMG_2041.JPG", "exact.jpg", "Exact.jpg", "b.JPG", "B.jpg"})
        std::ofstream(dir / name) << "x";
    const std::string folder = dir.path() + "\\";  // as the programs build paths
    struct Case {
        const char* asked;
        const char* found;
    };
    const Case cases[] = {
        {"IMG_2041.jpg", "IMG_2041.JPG"},
        {"img_2041.jpg", "IMG_2041.JPG"},
        {"Exact.jpg", "Exact.jpg"},  // an exact name wins
        {"EXACT.JPG", "Exact.jpg"},  // of several, the first in byte order
        {"b.jpg", "B.jpg"},
        {"missing.jpg", "missing.jpg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PathIgnoringCase(folder + c.asked), folder + c.found) << c.asked;
    EXPECT_EQ(platform::PathIgnoringCase(dir / "none/x.jpg"), dir / "none/x.jpg");
    // Readers find the file too.
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(platform::ReadWholeFile(folder + "img_2041.jpg", &bytes));
    EXPECT_EQ(bytes, std::vector<unsigned char>{'x'});
}

}  // namespace
