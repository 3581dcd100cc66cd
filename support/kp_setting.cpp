#include "support/kp_setting.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/fatal.h"
#include "platform/file_system.h"
#include "platform/host_name.h"
#include "platform/paths.h"

namespace {

constexpr const char* kSource = ".\\KpSetting";
constexpr const char* kFileCheck = "Assertion: \"\"\"Log File exist\" == NULL failed";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsComment(char c) { return c == '%' || c == '#' || c == '\'' || c == '\r' || c == '\n'; }

void RequireFile(const char* fileName, int line) {
    if (platform::PathExists(fileName)) return;
    std::printf("Log file: %s do not exist\n", fileName);
    platform::FatalError(platform::kStsInternal, "KpSetting::KpSetting", kFileCheck, kSource, line);
}

// The computer's name, looked up by the first call that succeeds and kept for
// the rest of the process; nullptr (after the message) when it cannot be read.
const char* HostName() {
    static char name[100];
    static bool found = false;
    if (!found) {
        int errorCode = 0;
        if (!platform::GetHostName(name, sizeof name, &errorCode)) {
            std::fprintf(stderr, "Socket error code: %d", errorCode);
            return nullptr;
        }
        found = true;
    }
    return name;
}

std::string FormatNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

KpSetting::KpSetting(const char* fileName) {
    RequireFile(fileName, 10);
    const char* host = HostName();
    if (host == nullptr) return;
    std::printf("Load setting (fileName = %s, section = %s)\n", fileName, host);
    std::fflush(stdout);
    Load(fileName, host, false);
}

KpSetting::KpSetting(const char* fileName, const char* section) {
    RequireFile(fileName, 43);
    std::printf("Load setting (fileName = %s, section = %s)\n", fileName, section);
    std::fflush(stdout);
    Load(fileName, section, true);
}

void KpSetting::Load(const char* fileName, std::string section, bool storeSection) {
    // Binary mode plus the cut of a CR before each LF reads lines the way text
    // mode does elsewhere; a file that cannot be read yields no line.
    std::ifstream file(platform::NativePath(fileName), std::ios::binary);
    bool reading = true;
    std::string line;
    std::string key;
    std::string value;
    while (std::getline(file, line)) {
        if (!file.eof() && !line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '[')
            reading = line.compare(first, std::string::npos, "[" + section + "]") == 0;
        if (!reading || !ParseLine(line, &key, &value)) continue;
        m_keys.push_back(key);
        m_values[key] = value;
        if (key == "section") section = value;
    }
    if (storeSection) m_values["section"] = section;
    ResolveDerivedKeys();
}

bool KpSetting::ParseLine(const std::string& line, std::string* key, std::string* value) {
    const long long length = static_cast<long long>(line.size());
    long long c = -1;
    long long k = -1;
    long long s = -1;
    for (long long i = 0; i < length && c < 0; ++i) {
        if (IsComment(line[i])) c = i;
    }
    const long long contentEnd = c < 0 ? length : c;
    for (long long i = 0; i < length && k < 0; ++i) {
        if (!IsBlank(line[i])) k = i;
    }
    for (long long i = 0; i < length && s < 0; ++i) {
        if (line[i] == '=' || line[i] == ':') s = i;
    }
    long long e = contentEnd - 1;
    while (e >= 0 && IsBlank(line[e])) --e;

    if (!(k < s) || s > e || c == 0) return false;
    long long keyEnd = s - 1;
    while (keyEnd > k && IsBlank(line[keyEnd])) --keyEnd;
    *key = line.substr(k, keyEnd - k + 1);
    if (s == e) {
        value->clear();
    } else {
        long long valueStart = s + 1;
        while (valueStart < e && IsBlank(line[valueStart])) ++valueStart;
        *value = line.substr(valueStart, e - valueStart + 1);
    }
    return true;
}

void KpSetting::ResolveDerivedKeys() {
    for (const std::string& key : m_keys) {
        const std::string raw = m_values[key];
        std::string name = key;
        if (!name.empty() && name[0] == '$') {
            name.erase(0, 1);
            if (m_values.count(name) == 0) m_values[name] = ExpandReferences(raw);
        }
        if (!name.empty() && name[0] == '@') {
            name.erase(0, 1);
            if (m_values.count(name) == 0) {
                std::string expression = raw;
                expression.erase(std::remove(expression.begin(), expression.end(), ' '),
                                 expression.end());
                const long long last = static_cast<long long>(expression.size()) - 1;
                m_values[name] = FormatNumber(Evaluate(expression, 0, last, 0));
            }
        }
    }
}

std::string KpSetting::ExpandReferences(const std::string& text) const {
    std::string result;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\') {
            if (i + 1 < text.size()) {
                result += text[i + 1];
                i += 2;
            } else {
                result += c;
                ++i;
            }
        } else if (c == '$') {
            const size_t j = text.find('$', i + 1);
            if (j != std::string::npos && j > i + 1) {
                const auto found = m_values.find(text.substr(i + 1, j - i - 1));
                if (found != m_values.end()) result += found->second;
                i = j + 1;
            } else {
                result += c;
                ++i;
            }
        } else {
            result += c;
            ++i;
        }
    }
    return result;
}

double KpSetting::Evaluate(const std::string& text, long long from, long long to, int depth) const {
    // Only the part of the range that lies inside the text is looked at.
    from = std::max(from, 0LL);
    to = std::min(to, static_cast<long long>(text.size()) - 1);
    if (depth > kMaxDepth) return 0;

    // The split is the operator of lowest priority, the rightmost among equals;
    // each enclosing "(" raises the priorities by 3.
    long long additive = 1;
    long long multiplicative = 2;
    long long best = 2147483646;
    long long split = -1;
    for (long long p = from; p <= to; ++p) {
        long long priority = 2147483647;
        switch (text[p]) {
            case '(':
                additive += 3;
                multiplicative += 3;
                break;
            case ')':
                additive -= 3;
                multiplicative -= 3;
                break;
            case '+':
            case '-':
                priority = additive;
                break;
            case '*':
            case '/':
                priority = multiplicative;
                break;
            default:
                break;
        }
        if (priority <= best) {
            best = priority;
            split = p;
        }
    }
    if (split < 0) return EvaluateOperand(text, from, to);

    // d enclosing parentheses are dropped at each end. Operands stay within this
    // range, so every call looks at a strictly shorter part of the text.
    const long long d = std::max(best / 3, 0LL);
    const double left = Evaluate(text, from + d, split - 1, depth + 1);
    const double right = Evaluate(text, split + 1, to - d, depth + 1);
    switch (text[split]) {
        case '+':
            return left + right;
        case '-':
            return left - right;
        case '*':
            return left * right;
        default:
            return right == 0 ? 0 : left / right;
    }
}

double KpSetting::EvaluateOperand(const std::string& text, long long from, long long to) const {
    while (from <= to && text[from] == '(') ++from;
    while (to >= from && text[to] == ')') --to;
    if (from > to) return 0;
    const std::string operand = text.substr(from, to - from + 1);
    const auto found = m_values.find(operand);
    return std::strtod(found != m_values.end() ? found->second.c_str() : operand.c_str(), nullptr);
}

const char* KpSetting::GetValue(const char* key) const {
    const auto found = m_values.find(key);
    return found == m_values.end() ? nullptr : found->second.c_str();
}

int KpSetting::GetInt(const char* key) const {
    const char* value = GetValue(key);
    if (value == nullptr) {
        std::fprintf(stderr, "No validate setting parameter with key = %s\n", key);
        return 0;
    }
    // atoi's reading; a number beyond the int range gives the nearest int.
    const long number = std::strtol(value, nullptr, 10);
    return static_cast<int>(std::clamp<long>(number, INT_MIN, INT_MAX));
}

double KpSetting::GetDouble(const char* key) const {
    const char* value = GetValue(key);
    if (value == nullptr) {
        std::fprintf(stderr, "No validate setting parameter with key = %s\n", key);
        return 0;
    }
    return std::strtod(value, nullptr);
}

bool KpSetting::IsTrue(const char* key) const {
    const char* value = GetValue(key);
    return value != nullptr && std::string(value) == "true";
}
