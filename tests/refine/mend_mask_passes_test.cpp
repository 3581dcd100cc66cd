// Holds the refinement's output fixed: the per-pass lines MendMask prints and
// a checksum of every final mask, over masks made from the bundled photographs
// and their rough region masks. Any change to the arithmetic, to an order of
// accumulation, node creation or edge insertion, or to the choice among equal
// cuts shows here as a changed line or checksum.
//
// After a deliberate change of results, the failure message prints the whole
// new table in the form of kExpected below.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image_file.h"
#include "refine/mend_mask.h"

namespace {

// One row of the stored table, and also the form in which the test collects its own results. The
// name is a bare pointer: in kExpected it points at a literal, in the collected rows at a string
// owned by a Fixture, which must outlive the row.
struct Expected {
    const char* name;
    // In the stored rows the last line reports at most 50 changed pixels and the lines before it
    // more than 50; astronaut grown, for one, goes 8213, 167, 9.
    std::vector<std::string> lines;  // as printed, one per pass
    // Two rows may share a value when different starts end in the same bytes, as astronaut drawn
    // and astronaut shrunk do.
    uint64_t checksum;               // of the final mask
};

// The colour image at the mask's size, as the import stage leaves it, and the
// mask in one of four forms: as drawn, shifted off the object, grown, shrunk;
// and a few masks laid over the wrong photograph.
struct Fixture {
    std::string name;
    cv::Mat colour;
    cv::Mat mask;
};

// Builds four forms of each of four photographs, then three crossed fixtures, in a fixed order
// that both kExpected and the indices given to crossed rely on. Form f of photograph p sits at
// index 4 * p + f, so chelsea drawn is 4 and rocket grown is 4 * 3 + 2 = 14.
std::vector<Fixture> Fixtures() {
    const std::string root = QUENDA_SOURCE_DIR "/examples/";
    std::vector<Fixture> fixtures;
    for (const char* photo : {"astronaut", "chelsea", "coffee", "rocket"}) {
        const cv::Mat image =
            platform::LoadImage(root + "photos/" + photo + ".jpg", cv::IMREAD_COLOR);
        cv::Mat drawn =
            platform::LoadImage(root + "regions/" + photo + "M.jpg", cv::IMREAD_GRAYSCALE);
        // One file that fails to load empties the whole list. Going on without it would shift the
        // indices of later fixtures; the test's size check reports the failure instead.
        if (image.empty() || drawn.empty()) return {};
        // JPEG leaves in-between greys around a drawn edge. From here on the mask holds just 0 and
        // 255, and the nearest-neighbour shift and the morphology below keep it so.
        cv::compare(drawn, 50.0, drawn, cv::CMP_GE);
        cv::Mat colour;
        cv::resize(image, colour, drawn.size(), 0, 0, cv::INTER_AREA);

        const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(15, 15));
        cv::Mat shifted, grown, shrunk;
        // Moves the mask 14 pixels right and 9 up: warpAffine takes this as the forward map and
        // fills the strips that come in from outside with 0.
        const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 14, 0, 1, -9);
        cv::warpAffine(drawn, shifted, shift, drawn.size(), cv::INTER_NEAREST);
        cv::dilate(drawn, grown, disc);
        cv::erode(drawn, shrunk, disc);
        const std::string name = photo;
        // Copying a cv::Mat shares its pixels. The four fixtures of a photograph hold the same
        // colour image, and the crossed ones below share image and mask with earlier fixtures.
        fixtures.push_back({name + " drawn", colour, drawn});
        fixtures.push_back({name + " shifted", colour, shifted});
        fixtures.push_back({name + " grown", colour, grown});
        fixtures.push_back({name + " shrunk", colour, shrunk});
    }
    // A mask drawn for another photograph: no edge to settle on, so more passes.
    const auto crossed = [&](size_t maskOf, size_t colourOf) {
        // The new Fixture is complete before push_back runs, so a reallocation cannot disturb the
        // elements it is copied from.
        fixtures.push_back({fixtures[maskOf].name + " on " + fixtures[colourOf].name,
                            fixtures[colourOf].colour, fixtures[maskOf].mask});
    };
    crossed(4, 8);   // chelsea on coffee
    crossed(8, 12);  // coffee on rocket
    crossed(14, 6);  // rocket grown on chelsea
    return fixtures;
}

// FNV-1a over the mask's bytes, row by row.
uint64_t Checksum(const cv::Mat& mask) {
    // This start value is also the result for a mask without pixels. Width and height are not
    // mixed in, so a 2 x 8 and a 4 x 4 mask with the same bytes give the same checksum.
    uint64_t hash = 14695981039346656037ull;
    for (int y = 0; y < mask.rows; ++y) {
        const uint8_t* row = mask.ptr<uint8_t>(y);
        for (int x = 0; x < mask.cols * static_cast<int>(mask.elemSize()); ++x) {
            // Unsigned overflow wraps modulo 2^64, as the hash needs. Going through the row
            // pointer leaves out any padding between rows.
            hash = (hash ^ row[x]) * 1099511628211ull;
        }
    }
    return hash;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the end of the text does not add an empty last line, and empty text gives an
    // empty list.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string AsTable(const std::vector<Expected>& rows) {
    std::string out = "const std::vector<Expected> kExpected = {\n";
    for (const Expected& row : rows) {
        // The name must be set by now, since a null pointer cannot be appended to a string.
        out += std::string("    {\"") + row.name + "\",\n     {";
        for (size_t i = 0; i < row.lines.size(); ++i) {
            out += (i ? ",\n      \"" : "\"") + row.lines[i] + "\"";
        }
        char checksum[40];
        // Takes 2 + 16 + 3 characters and the terminator, 22 of the 40 bytes. The cast matches
        // %llx where uint64_t is unsigned long.
        std::snprintf(checksum, sizeof(checksum), "0x%016llxull",
                      static_cast<unsigned long long>(row.checksum));
        out += std::string("},\n     ") + checksum + "},\n";
    }
    return out + "};\n";
}

// clang-format off
const std::vector<Expected> kExpected = {
    {"astronaut drawn",
     {"8654 pixels changed segmentation (max flow = -128676.335938)",
      "34 pixels changed segmentation (max flow = -141591.156250)"},
     0xa339a3404ef39e38ull},
    {"astronaut shifted",
     {"7747 pixels changed segmentation (max flow = -122956.664062)",
      "3 pixels changed segmentation (max flow = -134633.750000)"},
     0x86091a784fcf5ba9ull},
    {"astronaut grown",
     {"8213 pixels changed segmentation (max flow = -141199.437500)",
      "167 pixels changed segmentation (max flow = -153496.140625)",
      "9 pixels changed segmentation (max flow = -154940.500000)"},
     0xb5191a30c6c32ff8ull},
    {"astronaut shrunk",
     {"6096 pixels changed segmentation (max flow = -113780.343750)",
      "13 pixels changed segmentation (max flow = -122818.750000)"},
     0xa339a3404ef39e38ull},
    {"chelsea drawn",
     {"4306 pixels changed segmentation (max flow = -80506.429688)",
      "5 pixels changed segmentation (max flow = -83872.734375)"},
     0xf33aeaebc2e5e60bull},
    {"chelsea shifted",
     {"4924 pixels changed segmentation (max flow = -79680.929688)",
      "3 pixels changed segmentation (max flow = -83316.132812)"},
     0xa7f3d6e304561837ull},
    {"chelsea grown",
     {"6814 pixels changed segmentation (max flow = -102151.226562)",
      "16 pixels changed segmentation (max flow = -107037.171875)"},
     0xf389ffe8fd123a8aull},
    {"chelsea shrunk",
     {"2112 pixels changed segmentation (max flow = -60569.535156)",
      "6 pixels changed segmentation (max flow = -62837.203125)"},
     0x970633faf26b39b0ull},
    {"coffee drawn",
     {"15963 pixels changed segmentation (max flow = -292608.812500)",
      "49 pixels changed segmentation (max flow = -309588.125000)"},
     0x3c921dd825bd24b6ull},
    {"coffee shifted",
     {"15311 pixels changed segmentation (max flow = -279724.093750)",
      "111 pixels changed segmentation (max flow = -296389.500000)",
      "8 pixels changed segmentation (max flow = -298915.406250)"},
     0xced4d564b541baf2ull},
    {"coffee grown",
     {"20058 pixels changed segmentation (max flow = -320228.906250)",
      "85 pixels changed segmentation (max flow = -339739.875000)",
      "24 pixels changed segmentation (max flow = -342112.843750)"},
     0xae188e18ae88091full},
    {"coffee shrunk",
     {"11975 pixels changed segmentation (max flow = -264789.031250)",
      "42 pixels changed segmentation (max flow = -280175.593750)"},
     0xcefecc8d7c7b60fbull},
    {"rocket drawn",
     {"10862 pixels changed segmentation (max flow = -142548.640625)",
      "294 pixels changed segmentation (max flow = -155174.843750)",
      "7 pixels changed segmentation (max flow = -157550.734375)"},
     0x0a240257ce923235ull},
    {"rocket shifted",
     {"12114 pixels changed segmentation (max flow = -153085.718750)",
      "42 pixels changed segmentation (max flow = -163428.328125)"},
     0xf9d45e07dc019cb3ull},
    {"rocket grown",
     {"14103 pixels changed segmentation (max flow = -176878.453125)",
      "154 pixels changed segmentation (max flow = -194901.375000)",
      "29 pixels changed segmentation (max flow = -196037.296875)"},
     0xb03a89e1e0942334ull},
    {"rocket shrunk",
     {"8057 pixels changed segmentation (max flow = -115018.867188)",
      "155 pixels changed segmentation (max flow = -124827.515625)",
      "338 pixels changed segmentation (max flow = -125519.148438)",
      "6 pixels changed segmentation (max flow = -126153.789062)"},
     0x29af1e5047bedccfull},
    {"chelsea drawn on coffee drawn",
     {"8365 pixels changed segmentation (max flow = -76075.000000)",
      "2 pixels changed segmentation (max flow = -79766.875000)"},
     0xe52a31f60ac3326bull},
    {"coffee drawn on rocket drawn",
     {"33916 pixels changed segmentation (max flow = -350876.562500)",
      "235 pixels changed segmentation (max flow = -372987.531250)",
      "3 pixels changed segmentation (max flow = -380972.062500)"},
     0x10c51e8b3fc16230ull},
    {"rocket grown on chelsea grown",
     {"18620 pixels changed segmentation (max flow = -157559.921875)",
      "0 pixels changed segmentation (max flow = -165707.437500)"},
     0xc1a98519adb39b25ull},
};
// clang-format on

TEST(MendMaskPasses, LinesAndMasksStayAsStored) {
    const std::vector<Fixture> fixtures = Fixtures();
    // Four photographs in four forms and three crossed fixtures: 4 * 4 + 3 = 19.
    ASSERT_EQ(fixtures.size(), 19u) << "the bundled photographs or masks cannot be loaded";

    std::vector<Expected> actual;
    for (const Fixture& f : fixtures) {
        // MendMask writes its result into the mask it is given. Without the clone, the run on
        // chelsea drawn, index 4, would change the shared pixels that chelsea drawn on coffee
        // drawn, index 16, starts from.
        cv::Mat mask = f.mask.clone();
        testing::internal::CaptureStdout();
        MendMask(f.colour, mask);
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        actual.push_back({nullptr, Lines(out), Checksum(mask)});
    }
    // The fixtures are const and declared before the results, so these pointers stay valid until
    // the last message is printed.
    for (size_t i = 0; i < fixtures.size(); ++i) actual[i].name = fixtures[i].name.c_str();

    // Starting from the size comparison keeps kExpected[i] in range, as the loop is entered only
    // when both lengths agree. Names are compared as text, not as pointers.
    bool same = actual.size() == kExpected.size();
    for (size_t i = 0; same && i < actual.size(); ++i) {
        same = actual[i].name == std::string(kExpected[i].name) &&
               actual[i].lines == kExpected[i].lines && actual[i].checksum == kExpected[i].checksum;
    }
    // Reports each differing row under its own name and goes on to the next. A renamed, added or
    // missing row is not noticed here, only by the flag above.
    for (size_t i = 0; i < actual.size() && i < kExpected.size(); ++i) {
        EXPECT_EQ(actual[i].lines, kExpected[i].lines) << actual[i].name;
        EXPECT_EQ(actual[i].checksum, kExpected[i].checksum) << actual[i].name;
    }
    EXPECT_TRUE(same) << "now:\n" << AsTable(actual);
}

}  // namespace
