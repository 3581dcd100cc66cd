// Saliencer as the pipeline runs it, with its network: the bundled photographs
// against stored masks, the classical map when the model is missing or
// damaged, and parallel processes that compute each picture once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <sstream>

#include "platform/file_system.h"
#include "saliency/saliency.h"
#include "saliency/salient_object_finder.h"
#include "tests/stage_fixtures.h"
#include "tests/test_support.h"

namespace {

using namespace stage_fixtures;
using testing_support::ProgramPath;
using testing_support::ReadFile;
using testing_support::ScratchDir;
using testing_support::WriteFile;

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The stored masks (tests/saliency/expected) are the network's seeds from one
// run, checked by eye against the photographs; another build of the image
// library may move an edge by a pixel or two, not the object.
TEST(Saliencer, BundledPhotographsGiveTheStoredMasks) {
    ASSERT_TRUE(testing_support::FileExists(stages::DefaultSaliencyModelPath()))
        << "run ./scripts/setup";
    ScratchDir w;
    const std::string photos = std::string(QUENDA_SOURCE_DIR) + "/examples/photos/*.jpg";
    ASSERT_EQ(
        testing_support::Run(ProgramPath("Intaker"), {photos, w.path() + "\\NormorlizedImages"})
            .status,
        0);
    // A classical map's mark left by an earlier run without the network goes
    // once the network's map replaces it.
    std::filesystem::create_directories(w / "Saliency");
    WriteFile(w / "Saliency/rocket.classical", "");
    const auto result = testing_support::Run(ProgramPath("Saliencer"), {"*.jpg", w.path()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    for (const char* name : {"astronaut", "chelsea", "coffee", "rocket"}) {
        const cv::Mat mask = ReadMask(w / "Regions/" + name + "M.jpg");
        const cv::Mat expected =
            ReadMask(std::string(QUENDA_SOURCE_DIR) + "/tests/saliency/expected/" + name + "M.png");
        ASSERT_FALSE(mask.empty()) << name;
        ASSERT_EQ(mask.size(), expected.size()) << name;
        EXPECT_GE(IoU(mask, expected), 0.9) << name;
        const cv::Mat map = cv::imread(w / "Saliency/" + name + ".png", cv::IMREAD_UNCHANGED);
        ASSERT_EQ(map.type(), CV_8UC1) << name;
        EXPECT_EQ(map.size(), mask.size()) << name;
        EXPECT_FALSE(testing_support::FileExists(w / "Saliency/" + name + ".classical")) << name;
    }
}

// The bytes of a protocol-buffer field: a number as a varint, or a string.
std::string Varint(uint64_t value) {
    std::string bytes;
    for (; value >= 0x80; value >>= 7) bytes += static_cast<char>((value & 0x7f) | 0x80);
    return bytes + static_cast<char>(value);
}
std::string Field(int number, uint64_t value) { return Varint(number << 3) + Varint(value); }
std::string Field(int number, const std::string& bytes) {
    return Varint(number << 3 | 2) + Varint(bytes.size()) + bytes;
}

// An ONNX network that loads and runs but is no salient-object network: the
// sigmoid of its 1 x 3 x 320 x 320 input, three planes out.
std::string SigmoidNetwork() {
    std::string shape;
    for (int side : {1, 3, 320, 320}) shape += Field(1, Field(1, side));
    const std::string tensor = Field(1, Field(1, 1) + Field(2, shape));  // float
    const std::string node = Field(1, "x") + Field(2, "y") + Field(4, "Sigmoid");
    const std::string graph = Field(1, node) + Field(2, "g") +
                              Field(11, Field(1, "x") + Field(2, tensor)) +
                              Field(12, Field(1, "y") + Field(2, tensor));
    return Field(1, 7) + Field(8, Field(2, 11)) + Field(7, graph);
}

TEST(Saliencer, MissingDamagedOrForeignModelIsReportedOnceAndTheClassicalMapServes) {
    std::vector<unsigned char> model;
    ASSERT_TRUE(platform::ReadWholeFile(stages::DefaultSaliencyModelPath(), &model))
        << "run ./scripts/setup";
    ScratchDir models;
    WriteFile(models / "half.onnx", std::string(model.begin(), model.begin() + model.size() / 2));
    WriteFile(models / "text.onnx", "not a network\n");
    WriteFile(models / "sigmoid.onnx", SigmoidNetwork());
    struct Case {
        std::string model;
        const char* message;
    };
    const std::vector<Case> cases = {
        {models / "none.onnx", " is missing; run ./scripts/setup"},
        {models / "half.onnx", " does not load ("},
        {models / "text.onnx", " does not load ("},
        {models / "sigmoid.onnx", " does not run ("},
    };
    std::map<std::string, cv::Mat> classical;
    for (const Case& c : cases) {
        ScratchDir w;
        std::filesystem::create_directories(w / "NormorlizedImages");
        cv::imwrite(w / "NormorlizedImages/a.jpg", DiscOnTexture({150, 140}, 60));
        cv::imwrite(w / "NormorlizedImages/b.jpg", DiscOnTexture({200, 120}, 50));
        const auto result =
            testing_support::Run(ProgramPath("Saliencer"), {"*.jpg", w.path(), c.model});
        EXPECT_EQ(result.status, 0) << c.model;
        EXPECT_EQ(Occurrences(result.err, "Saliency model "), 1u) << result.err;
        EXPECT_EQ(Occurrences(result.err, "Saliency model " + c.model + c.message), 1u)
            << result.err;
        EXPECT_NE(result.err.find("./scripts/setup"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Using the classical saliency map."), std::string::npos);
        for (const char* name : {"a", "b"}) {
            const cv::Mat colour = cv::imread(w / "NormorlizedImages/" + name + ".jpg");
            cv::Mat& expected = classical[name];
            if (expected.empty())
                expected = stages::SalientRegionMask(colour, stages::ComputeSaliency(colour));
            EXPECT_GE(IoU(ReadMask(w / "Regions/" + name + "M.jpg"), expected), 0.98)
                << c.model << " " << name;
            // Marked, so that the cut-out does not take it for a matte.
            EXPECT_TRUE(testing_support::FileExists(w / "Saliency/" + name + ".classical"))
                << c.model << " " << name;
        }
    }
}

TEST(Saliencer, ThreeProcessesComputeEachPictureOnce) {
    ScratchDir w;
    std::filesystem::create_directories(w / "NormorlizedImages");
    const int count = 9;
    for (int i = 0; i < count; ++i)
        cv::imwrite(w / "NormorlizedImages/" + std::to_string(i) + ".jpg",
                    DiscOnTexture({100 + 15 * i, 140}, 50));
    std::vector<long> pids;
    for (int p = 0; p < 3; ++p)
        pids.push_back(testing_support::Start(ProgramPath("Saliencer"), {"*.jpg", w.path()},
                                              w.path(), w / ("out" + std::to_string(p))));
    for (long pid : pids) {
        ASSERT_GT(pid, 0);
        EXPECT_EQ(testing_support::Wait(pid), 0);
    }
    std::string out;
    for (int p = 0; p < 3; ++p) out += ReadFile(w / ("out" + std::to_string(p)));
    int cut = 0;
    std::istringstream summaries(out);
    for (std::string line; std::getline(summaries, line);) {
        int done = 0;
        if (std::sscanf(line.c_str(), "Saliencer: %d cut", &done) == 1) cut += done;
    }
    EXPECT_EQ(cut, count) << out;
    for (int i = 0; i < count; ++i) {
        const std::string image = w.path() + "\\NormorlizedImages\\" + std::to_string(i) + ".jpg";
        EXPECT_EQ(Occurrences(out, "Saliency: " + image + "\n"), 1u) << out;
        EXPECT_FALSE(ReadMask(w / "Regions/" + std::to_string(i) + "M.jpg").empty()) << i;
    }
    for (const std::string& name : testing_support::ListDir(w / "Regions"))
        EXPECT_EQ(name.find(".claim"), std::string::npos) << name;
}

}  // namespace
