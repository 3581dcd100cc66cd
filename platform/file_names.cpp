#include "platform/file_names.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <vector>

namespace platform {

namespace {

// Code points past the Unicode range: a byte outside a valid UTF-8 sequence
// becomes kRawByte + byte, which equals only the same byte.
constexpr uint32_t kRawByte = 0x110000;

// The locale whose case tables fold non-ASCII letters; null when the system
// lacks it, and then only ASCII letters are folded.
locale_t CaseLocale() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

uint32_t Fold(uint32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    if (c >= kRawByte || CaseLocale() == static_cast<locale_t>(0)) return c;
    return static_cast<uint32_t>(::towupper_l(static_cast<wint_t>(c), CaseLocale()));
}

// The name as folded code points.
std::vector<uint32_t> Decode(const std::string& text) {
    std::vector<uint32_t> points;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char lead = byte(i);
        size_t length = 0;
        uint32_t c = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            c = (c << 6) | (byte(i + k) & 0x3F);
        }
        valid = valid && c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (valid) {
            points.push_back(Fold(c));
            i += length;
        } else {
            points.push_back(kRawByte + lead);
            i += 1;
        }
    }
    return points;
}

}  // namespace

bool NameMatches(const std::string& pattern, const std::string& name) {
    const std::vector<uint32_t> p = Decode(pattern);
    const std::vector<uint32_t> s = Decode(name);
    // Greedy match with one backtrack point: the last '*' seen.
    size_t pi = 0, si = 0;
    size_t starAt = p.size(), resumeAt = 0;
    while (si < s.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starAt = pi++;
            resumeAt = si;
        } else if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (starAt < p.size()) {
            pi = starAt + 1;
            si = ++resumeAt;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return a == b || Decode(a) == Decode(b);
}

std::u32string CaseFolded(const std::string& name) {
    const std::vector<uint32_t> points = Decode(name);
    return std::u32string(points.begin(), points.end());
}

}  // namespace platform
