// The "@" expression rule written out the slow, obvious way: one call per
// range, scanning it for its split and recursing into both operands. The store
// walks the same rule iteratively; tests and the expression fuzzer hold the two
// against each other. Recursion depth grows with the operators' nesting, so keep
// inputs to a few thousand characters.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/kp_setting.h"

namespace testing_support {

inline double RecursiveEvaluate(const KpSetting& store, const std::string& text, long long from,
                                long long to) {
    from = std::max(from, 0LL);
    to = std::min(to, static_cast<long long>(text.size()) - 1);
    long long additive = 1;
    long long multiplicative = 2;
    long long best = 2147483646;
    long long split = -1;
    for (long long p = from; p <= to; ++p) {
        long long priority = 2147483647;
        if (text[p] == '(') {
            additive += 3;
            multiplicative += 3;
        } else if (text[p] == ')') {
            additive -= 3;
            multiplicative -= 3;
        } else if (text[p] == '+' || text[p] == '-') {
            priority = additive;
        } else if (text[p] == '*' || text[p] == '/') {
            priority = multiplicative;
        }
        if (priority <= best) {
            best = priority;
            split = p;
        }
    }
    if (split < 0) {
        while (from <= to && text[from] == '(') ++from;
        while (to >= from && text[to] == ')') --to;
        if (from > to) return 0;
        const std::string operand = text.substr(from, to - from + 1);
        // Keys hold no NUL byte here, so an operand with one is no key.
        const char* value =
            operand.find('\0') == std::string::npos ? store.GetValue(operand.c_str()) : nullptr;
        return std::strtod(value != nullptr ? value : operand.c_str(), nullptr);
    }
    const long long d = std::max(best / 3, 0LL);
    const double left = RecursiveEvaluate(store, text, from + d, split - 1);
    const double right = RecursiveEvaluate(store, text, split + 1, to - d);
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

}  // namespace testing_support
