// The arithmetic of the settings store's "@" keys: expressions of numbers,
// keys, + - * / and parentheses, evaluated over a range of a text.
#pragma once

#include <functional>
#include <string>

// The value of text[from..to], both ends included: the operator of lowest
// priority (the rightmost among equals; each "(" before it raises the
// priority by one level) splits the range, d = the number of "(" that
// enclose it, and its operands are text[from + d..split - 1] and
// text[split + 1..to - d]. An operand, stripped of the parentheses at its
// ends, is valued by operandValue. Meant for expressions of numbers, keys,
// + - * / and balanced parentheses; on anything else the result is still a
// number and nothing outside the text is read:
// - a missing operand counts as 0, so "-5" is -5, "2*-3" is -3 and "1+" is 1;
// - an operator with more "(" than ")" before it drops that many characters
//   at each end of its operands, and what is dropped past an operand leaves
//   it missing; surplus ")" drop nothing;
// - an operand of parentheses only and an empty expression count as 0;
//   division by 0 gives 0.
// Any nesting and length: the splits are found with a range-minimum tree
// and the operands walked with an explicit stack, O(n log n) in time.
double EvaluateExpression(const std::string& text, long long from, long long to,
                          const std::function<double(const std::string&)>& operandValue);
