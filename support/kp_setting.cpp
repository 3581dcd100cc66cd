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
                expansionLeft -= value.size();
            }
        }
        if (!name.empty() && name[0] == '@') {
            name.erase(0, 1);
            if (m_values.count(name) == 0) {
                std::string expression = raw;
                expression.erase(std::remove(expression.begin(), expression.end(), ' '),
                                 expression.end());
                const long long last = static_cast<long long>(expression.size()) - 1;
                m_values[name] = FormatNumber(Evaluate(expression, 0, last));
            }
        }
    }
}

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

namespace {

// Where each range of an expression splits. The scan of a range starts with the
// additive priority 1 and the multiplicative one 2 and moves both by 3 at each
// parenthesis, so an operator's priority in a range from "from" on is its rank
// (1 or 2) plus 3 times the parenthesis balance between "from" and itself. That
// balance is a difference of prefix sums, so one key per operator, rank plus 3
// times the prefix balance before it, orders the operators of every range alike;
// a tree over the keys gives each range its rightmost minimum in O(log n).
class SplitFinder {
  public:
    explicit SplitFinder(const std::string& text) : m_size(static_cast<long long>(text.size())) {
        m_balance.resize(m_size + 1);
        m_tree.assign(2 * m_size, kNone);
        m_keys.assign(m_size, kNoOperator);
        long long balance = 0;
        for (long long p = 0; p < m_size; ++p) {
            m_balance[p] = balance;
            switch (text[p]) {
                case '(':
                    ++balance;
                    break;
                case ')':
                    --balance;
                    break;
                case '+':
                case '-':
                    m_keys[p] = 1 + 3 * balance;
                    break;
                case '*':
                case '/':
                    m_keys[p] = 2 + 3 * balance;
                    break;
                default:
                    break;
            }
            if (m_keys[p] != kNoOperator) m_tree[m_size + p] = p;
        }
        m_balance[m_size] = balance;
        for (long long i = m_size - 1; i > 0; --i)
            m_tree[i] = Better(m_tree[2 * i], m_tree[2 * i + 1]);
    }

    // The split of text[from..to] (inside the text, from <= to) and its
    // priority as the scan of that range sees it; -1 when there is none.
    long long Find(long long from, long long to, long long* priority) const {
        long long best = kNone;
        for (long long l = from + m_size, r = to + m_size + 1; l < r; l /= 2, r /= 2) {
            if (l & 1) best = Better(best, m_tree[l++]);
            if (r & 1) best = Better(best, m_tree[--r]);
        }
        if (best == kNone) return -1;
        *priority = m_keys[best] - 3 * m_balance[from];
        // A priority the scan's starting best cannot beat is no split.
        return *priority <= 2147483646 ? best : -1;
    }

  private:
    static constexpr long long kNone = -1;
    static constexpr long long kNoOperator = LLONG_MAX;

    // Of two operator positions, the one of lower key, the later among equals.
    long long Better(long long a, long long b) const {
        if (a == kNone) return b;
        if (b == kNone) return a;
        if (m_keys[a] != m_keys[b]) return m_keys[a] < m_keys[b] ? a : b;
        return std::max(a, b);
    }

    long long m_size;
    std::vector<long long> m_balance;  // parenthesis balance before each position
    std::vector<long long> m_keys;     // per operator: rank + 3 * balance before it
    std::vector<long long> m_tree;     // position of the best operator of each node
};

}  // namespace

double KpSetting::Evaluate(const std::string& text, long long from, long long to) const {
    // The operands are walked depth first with a stack of the ranges that wait
    // for their operands' values, in place of calls that nest as deep as the
    // operators do.
    struct Pending {
        long long from;
        long long to;
        long long split;
        long long drop;  // the enclosing parentheses dropped at each end
        double left;     // the left operand's value, once known
        bool leftKnown;
    };
    const SplitFinder splits(text);
    const long long last = static_cast<long long>(text.size()) - 1;
    std::vector<Pending> pending;
    long long rangeFrom = from;
    long long rangeTo = to;
    for (;;) {
        // Descend: split ranges until one is an operand.
        rangeFrom = std::max(rangeFrom, 0LL);
        rangeTo = std::min(rangeTo, last);
        long long priority = 0;
        const long long split =
            rangeFrom <= rangeTo ? splits.Find(rangeFrom, rangeTo, &priority) : -1;
        if (split >= 0) {
            const long long drop = std::max(priority / 3, 0LL);
            pending.push_back({rangeFrom, rangeTo, split, drop, 0, false});
            rangeFrom += drop;
            rangeTo = split - 1;
            continue;
        }
        double value = EvaluateOperand(text, rangeFrom, rangeTo);
        // Ascend: hand the value to the range waiting for it; a range that has
        // both operands is itself a value for the range below it.
        while (!pending.empty() && pending.back().leftKnown) {
            const Pending& done = pending.back();
            const double left = done.left;
            switch (text[done.split]) {
                case '+':
                    value = left + value;
                    break;
                case '-':
                    value = left - value;
                    break;
                case '*':
                    value = left * value;
                    break;
                default:
                    value = value == 0 ? 0 : left / value;
                    break;
            }
            pending.pop_back();
        }
        if (pending.empty()) return value;
        Pending& waiting = pending.back();
        waiting.left = value;
        waiting.leftKnown = true;
        rangeFrom = waiting.split + 1;
        rangeTo = waiting.to - waiting.drop;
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

std::string KpSetting::GetText(const char* key) const {
    const char* value = GetValue(key);
    return value == nullptr ? std::string() : std::string(value);
}

bool KpSetting::IsTrue(const char* key) const {
    const char* value = GetValue(key);
    return value != nullptr && std::string(value) == "true";
}
