// Arbitrary bytes as a settings file: every line through the line parser, the
// section rules, and the "$" and "@" keys through reference expansion and
// expression evaluation. Each line is also parsed on its own, and what the
// parser gives back must be a trimmed part of the line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/kp_setting.h"
#include "tests/test_support.h"

namespace {

testing_support::ScratchDir* g_dir = nullptr;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

bool Trimmed(const std::string& text) {
    return text.empty() || (text.front() != ' ' && text.front() != '\t' && text.back() != ' ' &&
                            text.back() != '\t');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The load message of every run would drown the fuzzer's own output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    g_dir = new testing_support::ScratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string path = *g_dir / "set.ini";
    std::ofstream(path, std::ios::binary) << content;

    size_t start = 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(start, end - start);
        std::string key;
        std::string value;
        if (KpSetting::ParseLine(line, &key, &value)) {
            Check(!key.empty() && Trimmed(key) && Trimmed(value), "key and value are trimmed");
            Check(line.find(key) != std::string::npos && line.find(value) != std::string::npos,
                  "key and value are parts of the line");
        }
        start = end + 1;
    }

    const KpSetting store(path.c_str(), "s");
    Check(store.GetValue("section") != nullptr, "the section key is always set");
    store.IsTrue("MaskMend");
    store.GetInt("CPU_CORE");
    return 0;
}
