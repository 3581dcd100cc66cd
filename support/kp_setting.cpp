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
#include "support/kp_expression.h"

namespace {

constexpr const char* kSource = ".\\KpSetting";
constexpr const char* kFileCheck = "Assertion: \"\"\"Log File exist\" == NULL failed";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsComment(char c) { return c == '%' || c == '#' || c == '\'' || c == '\r' || c == '\n'; }

// The name is matched without regard to case, as in Load, so both find the same file. The line
// number in the report tells which constructor was called.
void RequireFile(const char* fileName, int line) {
    if (platform::PathExists(platform::PathIgnoringCase(fileName))) return;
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

// How much text the "$" keys of one store expand to together; what lies beyond
// is cut. Settings never come near it, but without a bound a few lines that
// each name the one before several times grow the text exponentially.
constexpr size_t kMaxExpandedLength = 16 << 20;

// Keeps six significant digits: 0.25 becomes "0.25", 1234567 becomes "1.23457e+06". A later "@"
// key that names the result calculates with this text.
std::string FormatNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "'" and "%" start a comment anywhere, so "Bob's photos\*.jpg" is read as
// "Bob". The rule stays; a value that such a character cut inside a word, with
// more text behind it, and that names no existing path is most likely a name
// cut short: the error stream says so.
void WarnOfCutValue(const std::string& line, const std::string& key, const std::string& value,
                    const char* fileName) {
    const size_t cut = line.find_first_of("%#'");
    if (cut == std::string::npos || line[cut] == '#' || cut == 0 || IsBlank(line[cut - 1])) return;
    if (line.find_first_not_of(" \t", cut + 1) == std::string::npos || value.empty()) return;
    if (platform::PathExists(value)) return;
    std::fprintf(stderr,
                 "Warning: the value of %s in %s is cut at the %c, which starts a comment: it is "
                 "read as %s, and no such path exists\n",
                 key.c_str(), fileName, line[cut], value.c_str());
}

}  // namespace

KpSetting::KpSetting(const char* fileName) {
    RequireFile(fileName, 10);
    const char* host = HostName();
    // Without a host name there is no section to choose: the store stays empty and its queries
    // answer as for absent keys.
    if (host == nullptr) return;
    m_sectionName = host;
    std::printf("Load setting (fileName = %s, section = %s)\n", fileName, host);
    std::fflush(stdout);
    Load(fileName, host, false);
}

KpSetting::KpSetting(const char* fileName, const char* section) {
    RequireFile(fileName, 43);
    m_sectionName = section;
    std::printf("Load setting (fileName = %s, section = %s)\n", fileName, section);
    std::fflush(stdout);
    Load(fileName, section, true);
}

void KpSetting::Load(const char* fileName, std::string section, bool storeSection) {
    // Binary mode plus the cut of a CR before each LF reads lines the way text
    // mode does elsewhere; a file that cannot be read yields no line.
    std::ifstream file(platform::NativePath(platform::PathIgnoringCase(fileName)),
                       std::ios::binary);
    bool reading = true;
    std::string line;
    std::string key;
    std::string value;
    bool first = true;
    while (std::getline(file, line)) {
        // A UTF-8 byte-order mark, as some editors write one, would hide a
        // first section header and give its keys to every section.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        if (!file.eof() && !line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] == '[')
            reading = line.compare(first, std::string::npos, "[" + section + "]") == 0;
        if (!reading || !ParseLine(line, &key, &value)) continue;
        WarnOfCutValue(line, key, value, fileName);
        m_keys.push_back(key);
        m_values[key] = value;
        if (key == "section") section = value;
    }
    if (storeSection) m_values["section"] = section;
    ResolveDerivedKeys();
}

// Cuts key and value out between four positions: c the first comment character, k the first
// non-blank, s the first separator, e the last non-blank before the comment. In "key = 5 % x" they
// are 8, 0, 4 and 6, giving "key" and "5". On false the outputs stay untouched.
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

    // k < s fails for a blank line, an empty key and a missing separator (s is -1); s > e means
    // that the separator stands inside the comment.
    if (!(k < s) || s > e || c == 0) return false;
    long long keyEnd = s - 1;
    while (keyEnd > k && IsBlank(line[keyEnd])) --keyEnd;
    *key = line.substr(k, keyEnd - k + 1);
    // Only blanks follow the separator: the key exists with an empty value, which GetValue
    // distinguishes from an absent key.
    if (s == e) {
        value->clear();
    } else {
        long long valueStart = s + 1;
        while (valueStart < e && IsBlank(line[valueStart])) ++valueStart;
        *value = line.substr(valueStart, e - valueStart + 1);
    }
    return true;
}

// A derived key can use any plain key that was read, even a later one, but only derived keys
// resolved before it. A name that already has a value keeps it, so a plain "x" wins over "$x".
// With "a = 2" and "@b = a * 3", b becomes "6".
void KpSetting::ResolveDerivedKeys() {
    size_t expansionLeft = kMaxExpandedLength;
    for (const std::string& key : m_keys) {
        // Derived keys are only ever added, so the raw value stays in place; not
        // copying it keeps a file of many repeats of one long key linear.
        const std::string& raw = m_values.find(key)->second;
        std::string name = key;
        if (!name.empty() && name[0] == '$') {
            name.erase(0, 1);
            if (m_values.count(name) == 0) {
                std::string& value = m_values[name] = ExpandReferences(raw, expansionLeft);
                // Cannot wrap below zero, as the expansion returns at most expansionLeft
                // characters.
                expansionLeft -= value.size();
            }
        }
        if (!name.empty() && name[0] == '@') {
            name.erase(0, 1);
            if (m_values.count(name) == 0) {
                std::string expression = raw;
                // Operands are looked up by their exact text, so "a * 3" must become "a*3" for a
                // to be found.
                expression.erase(std::remove(expression.begin(), expression.end(), ' '),
                                 expression.end());
                const long long last = static_cast<long long>(expression.size()) - 1;
                m_values[name] = FormatNumber(Evaluate(expression, 0, last));
            }
        }
    }
}

// Works in one pass and does not scan inserted values again, so a "$" inside them stays text. With
// root = W, "$root$\\a" gives "W\a".
std::string KpSetting::ExpandReferences(const std::string& text, size_t maxLength) const {
    std::string result;
    size_t i = 0;
    while (i < text.size() && result.size() < maxLength) {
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
            // A "$" without a partner, or directly before another, is copied: in "$$b$" the first
            // one stays and "$b$" is replaced.
            if (j != std::string::npos && j > i + 1) {
                const auto found = m_values.find(text.substr(i + 1, j - i - 1));
                if (found != m_values.end())
                    result.append(found->second, 0, maxLength - result.size());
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

double KpSetting::Evaluate(const std::string& text, long long from, long long to) const {
    // The key lookup comes first, so a key named "2" would replace the number 2.
    return EvaluateExpression(text, from, to, [this](const std::string& operand) {
        const auto found = m_values.find(operand);
        return std::strtod(found != m_values.end() ? found->second.c_str() : operand.c_str(),
                           nullptr);
    });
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

std::string KpSetting::GetText(const char* key) const {
    const char* value = GetValue(key);
    return value == nullptr ? std::string() : std::string(value);
}

bool KpSetting::IsTrue(const char* key) const {
    const char* value = GetValue(key);
    return value != nullptr && std::string(value) == "true";
}
