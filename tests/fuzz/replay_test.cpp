// Replays the inputs the fuzzers once found (one folder per fuzz target) through
// that target's own entry, so that every build, the sanitizer one included,
// keeps them mended. Each input must come back without a crash or an abort.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/test_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzRegressions, FoundInputsReplayCleanly) {
    int argc = 0;
    char** argv = nullptr;
    ASSERT_EQ(LLVMFuzzerInitialize(&argc, &argv), 0);
    const std::string folder = QUENDA_FUZZ_CASES;
    const auto names = testing_support::ListDir(folder);
    ASSERT_FALSE(names.empty()) << folder;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = testing_support::ReadFile(folder + "/" + name);
        EXPECT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            0);
    }
}
