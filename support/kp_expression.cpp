#include "support/kp_expression.h"

#include <algorithm>
#include <climits>
#include <vector>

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

// An operand without the parentheses at its ends; 0 when nothing is left.
double Operand(const std::string& text, long long from, long long to,
               const std::function<double(const std::string&)>& operandValue) {
    while (from <= to && text[from] == '(') ++from;
    while (to >= from && text[to] == ')') --to;
    if (from > to) return 0;
    return operandValue(text.substr(from, to - from + 1));
}

}  // namespace

double EvaluateExpression(const std::string& text, long long from, long long to,
                          const std::function<double(const std::string&)>& operandValue) {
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
        double value = Operand(text, rangeFrom, rangeTo, operandValue);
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
