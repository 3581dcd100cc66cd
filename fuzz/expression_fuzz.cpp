// Arbitrary bytes as an "@" expression: the store's iterative evaluation must
// give, bit for bit, what the recursive rule gives, over the whole text and
// over a range picked by the first two bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/kp_setting.h"
#include "tests/support/recursive_evaluate.h"
#include "tests/test_support.h"

namespace {

const KpSetting* g_store = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    static testing_support::ScratchDir dir;
    const std::string path = dir / "set.ini";
    std::ofstream(path) << "a = 4\nb = 0.5\nc = -2e3\nd = 1x\nFOUR = 4\n";
    g_store = new KpSetting(path.c_str(), "s");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;  // the recursive rule nests as deep as the text
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const long long length = static_cast<long long>(text.size());
    const long long ranges[2][2] = {
        {0, length - 1}, {data[0] % (length + 3) - 2, length - 1 - data[1] % (length + 3) + 2}};
    for (const auto& range : ranges) {
        const double expected =
            testing_support::RecursiveEvaluate(*g_store, text, range[0], range[1]);
        const double value = g_store->Evaluate(text, range[0], range[1]);
        if (value == expected || (std::isnan(value) && std::isnan(expected))) continue;
        std::fprintf(stderr, "Evaluate gives %.17g, the recursive rule %.17g\n", value, expected);
        std::abort();
    }
    return 0;
}
