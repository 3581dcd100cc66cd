/*
 * Loads small settings texts into KpSetting and compares what its lookups return with expected
 * text or numbers. Table-driven tests go through Store, which writes the content to a scratch
 * folder, loads it and keeps the printed load message. Arithmetic is checked from two sides: the
 * values of "@" keys against Reference, a separate parser for well-formed input, and Evaluate
 * called directly against RecursiveEvaluate, which also covers garbled text and odd ranges. The
 * random generators have fixed seeds, so a failing input comes back on the next run of the same
 * build. Further tests load or evaluate very large inputs, and the last ones cover the host name
 * section and files that cannot be read.
 */
#include "support/kp_setting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_name.h"
#include "tests/support/fatal_pattern.h"
#include "tests/support/recursive_evaluate.h"
#include "tests/test_support.h"

namespace {

using testing_support::ScratchDir;
using testing_support::WriteFile;

// A settings file in its own scratch folder, loaded with a section; the load
// message is kept out of the test output.
class Store {
  public:
    // The file must be written before KpSetting opens it, and the capture must surround the load
    // alone. GoogleTest allows one capture of a stream at a time, so no Store may be built while a
    // test is itself capturing stdout; capturing stderr around it is fine.
    Store(const std::string& content, const char* section = "s") {
        WriteFile(m_path, content);
        testing::internal::CaptureStdout();
        m_setting = new KpSetting(m_path.c_str(), section);
        m_out = testing::internal::GetCapturedStdout();
    }
    ~Store() { delete m_setting; }
    const KpSetting& operator*() const { return *m_setting; }
    const KpSetting* operator->() const { return m_setting; }
    const std::string& out() const { return m_out; }
    const std::string& path() const { return m_path; }

  private:
    // Must stay declared before m_path, whose initializer uses it: members are initialized in the
    // order of declaration.
    ScratchDir m_dir;
    std::string m_path = m_dir / "set.ini";
    // Owned, and deleted in the destructor. It is a pointer so that the constructor body can write
    // the file and start the capture before the KpSetting exists.
    KpSetting* m_setting = nullptr;
    std::string m_out;
};

struct LookupCase {
    const char* content;
    const char* section;
    const char* key;
    const char* value;  // nullptr: the key is absent
};

// Each row loads its own content and looks up one key. Among the rules the rows fix: lines before
// the first header count for whichever section is asked for, a later line replaces an earlier one
// with the same key, and a plain key beats a "$" or "@" key of the same name in either order.
TEST(KpSetting, LinesSectionsAndDerivedKeys) {
    // C++ escapes double each backslash, so the file holds half of those seen here. The line
    // $Images = $Root$\Images gives D:\DataImages, because a single backslash is dropped, and
    // $Root$\\Images gives D:\Data\Images. The backslash that comes in with the value of Root is
    // kept.
    const std::vector<LookupCase> cases = {
        // Key lines.
        {"WorkingDirectory = D:\\Data # main disk\n", "s", "WorkingDirectory", "D:\\Data"},
        {"CPU_CORE:4\n", "s", "CPU_CORE", "4"},
        {"CPU_CORE =\n", "s", "CPU_CORE", ""},
        {"CPU_CORE = \t \n", "s", "CPU_CORE", ""},
        {"CPU_CORE\n", "s", "CPU_CORE", nullptr},
        {"= 4\n", "s", "", nullptr},
        {"Ratio = 50%\n", "s", "Ratio", "50"},
        {"# CPU_CORE = 4\n", "s", "CPU_CORE", nullptr},
        {" \t# CPU_CORE = 4\n", "s", "CPU_CORE", nullptr},
        {"'CPU_CORE = 4\n", "s", "CPU_CORE", nullptr},
        {"a = b = c\n", "s", "a", "b = c"},
        {"Path = D:\\x y\t z  \n", "s", "Path", "D:\\x y\t z"},
        {" \t key \t = \t value\r\n", "s", "key", "value"},
        {"key # = value\n", "s", "key", nullptr},
        {"k = 1\nk = 2\n", "s", "k", "2"},
        {"last = no line feed", "s", "last", "no line feed"},
        // Headers: exact text to the end of the line, same case.
        {"[Host1]\nk = 1\n", "host1", "k", nullptr},
        {"[host1] \nk = 1\n", "host1", "k", nullptr},
        {"[host1]#x\nk = 1\n", "host1", "k", nullptr},
        {"[host1]\r\nk = 1\r\n", "host1", "k", "1"},
        {" \t[host1]\nk = 1\n", "host1", "k", "1"},
        {"k = 0\n[other]\nk = 1\n", "none", "k", "0"},
        {"k = 0\n[s]\nk = 1\n", "s", "k", "1"},
        {"[other]\nk = 1\n[s]\nj = 2\n", "s", "k", nullptr},
        // The section key links forward.
        {"[pc1]\na = 1\nsection = common\n[pc1]\nb = 2\n[common]\nc = 3\n", "pc1", "a", "1"},
        {"[pc1]\na = 1\nsection = common\n[pc1]\nb = 2\n[common]\nc = 3\n", "pc1", "b", nullptr},
        {"[pc1]\na = 1\nsection = common\n[pc1]\nb = 2\n[common]\nc = 3\n", "pc1", "c", "3"},
        {"[pc1]\na = 1\nsection = common\n[pc1]\nb = 2\n[common]\nc = 3\n", "pc1", "section",
         "common"},
        {"section = other\n[s]\na = 1\n[other]\nb = 2\n", "s", "a", nullptr},
        {"section = other\n[s]\na = 1\n[other]\nb = 2\n", "s", "b", "2"},
        {"k = 1\n", "given", "section", "given"},
        // "$" keys.
        {"Root = D:\\Data\n$Images = $Root$\\Images\n", "s", "Images", "D:\\DataImages"},
        {"Root = D:\\Data\n$Images = $Root$\\\\Images\n", "s", "Images", "D:\\Data\\Images"},
        {"Root = D:\\Data\n$Images = $Root$\\\\Images\n", "s", "$Images", "$Root$\\\\Images"},
        {"$x = $none$!\n", "s", "x", "!"},
        {"$y = cost $5\n", "s", "y", "cost $5"},
        {"$y = a$$b\n", "s", "y", "a$$b"},
        {"$y = end\\\n", "s", "y", "end\\"},
        {"$a = 1\n$b = $a$x\n", "s", "b", "1x"},
        {"$b = $a$x\n$a = 1\n", "s", "b", "x"},  // a is derived only after b
        {"$n = 1\nn = 7\n", "s", "n", "7"},
        // "@" keys.
        {"@n = (2 + 3) * 4\n", "s", "n", "20"},
        {"@r = 1/3\n", "s", "r", "0.333333"},
        {"@z = 5/0\n", "s", "z", "0"},
        {"@m = 10-2-3\n", "s", "m", "5"},
        {"@d = 64/4/2\n", "s", "d", "8"},
        {"@h = 5/2\n", "s", "h", "2.5"},
        {"@w = CPU_CORE*2\nCPU_CORE = 4\n", "s", "w", "8"},
        {"@n = 1\nn = 7\n", "s", "n", "7"},
        {"n = 7\n@n = 1\n", "s", "n", "7"},
        {"@q = 2 + x\n", "s", "q", "2"},
        {"@big = 1000000 * 3\n", "s", "big", "3e+06"},
        {"$@e = 1+1\n", "s", "e", "2"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string(c.content) + " [" + c.section + "] " + c.key);
        Store store(c.content, c.section);
        const char* value = store->GetValue(c.key);
        if (c.value == nullptr) {
            // The streamed value is evaluated only when the check fails, and then it is not null.
            EXPECT_EQ(value, nullptr) << value;
        } else {
            // Returns from the whole test, so the rows after a missing key are not run.
            ASSERT_NE(value, nullptr);
            EXPECT_STREQ(value, c.value);
        }
    }
}

// Inputs the expression rule gives no meaning: each has a number as its value.
TEST(KpSetting, IllFormedExpressionsGiveTheirDocumentedNumber) {
    // The results follow from splitting at the loosest operator and counting an empty operand as
    // 0. In 2*-3 the split is at the minus: the left side 2* is 2*0 = 0, and 0-3 gives -3. In (1+2
    // one character is taken off both ends for the open parenthesis, which removes the 2 and
    // leaves 1+0 = 1.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"-5", "-5"},     {"2*-3", "-3"}, {"1+", "1"},     {"", "0"},        {"(", "0"},
        {"((", "0"},      {")(", "0"},    {"()", "0"},     {"(1+2", "1"},    {"1+2)", "3"},
        {"((((1+2", "1"}, {"))1+2", "2"}, {"1+2)*3", "9"}, {"abc", "0"},     {"*", "0"},
        {"--", "0"},      {"\t5", "5"},   {"((5))", "5"},  {"1\t+\t2", "3"},
    };
    for (const auto& [expression, value] : cases) {
        SCOPED_TRACE(expression);
        Store store(std::string("@v = ") + expression + "\n");
        // Holds for the empty expression too: the key exists and its value is 0, not an empty
        // string.
        ASSERT_NE(store->GetValue("v"), nullptr);
        EXPECT_STREQ(store->GetValue("v"), value);
    }
}

// A conventional parser for well-formed expressions: precedence, left to
// right within a level, division by 0 giving 0.
class Reference {
  public:
    explicit Reference(const std::string& text) : m_text(text) {}
    double Parse() { return Sum(); }

  private:
    // Folds each product into the value as it is read, which gives the left-to-right order: 10-2-3
    // becomes 8 and then 5. Stops at a closing parenthesis, which Factor then steps over.
    double Sum() {
        double value = Product();
        while (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) {
            const char op = m_text[m_at++];
            const double right = Product();
            value = op == '+' ? value + right : value - right;
        }
        return value;
    }
    // Same loop one level tighter, so 2+3*4 reaches Sum as 2 and 12. 64/4/2 is folded as 16 and
    // then 8.
    double Product() {
        double value = Factor();
        while (m_at < m_text.size() && (m_text[m_at] == '*' || m_text[m_at] == '/')) {
            const char op = m_text[m_at++];
            const double right = Factor();
            value = op == '*' ? value * right : (right == 0 ? 0 : value / right);
        }
        return value;
    }
    // Expects a number, FOUR or an opening parenthesis at m_at and checks nothing else, so the
    // text must be well formed and free of blanks.
    double Factor() {
        if (m_text[m_at] == '(') {
            ++m_at;
            const double value = Sum();
            ++m_at;  // ')'
            return value;
        }
        // The one name this parser knows. Its value must agree with the line FOUR = 4 that the
        // test puts in its settings.
        if (m_text.compare(m_at, 4, "FOUR") == 0) {
            m_at += 4;
            return 4;
        }
        // stod stops at the first character that cannot belong to the number, and used tells how
        // far to move on. From 2.5*7 it reads 2.5 and moves on by 3.
        size_t used = 0;
        const double value = std::stod(m_text.substr(m_at), &used);
        m_at += used;
        return value;
    }
    std::string m_text;
    size_t m_at = 0;
};

// Builds a well-formed expression without blanks. A call ends in an operand when depth reaches 0,
// and otherwise one time in three, so depth 4 gives at most 16 operands.
std::string RandomExpression(std::mt19937& random, int depth) {
    auto pick = [&](int n) { return static_cast<int>(random() % n); };
    if (depth == 0 || pick(3) == 0) {
        // The 0 makes divisions by zero turn up, and FOUR needs a store that defines it.
        const char* operands[] = {"0", "1", "2", "7", "2.5", "10", "FOUR"};
        return operands[pick(7)];
    }
    const char* operators[] = {"+", "-", "*", "/"};
    // C++ does not fix which operand of + is evaluated first, so the same seed may give different
    // expressions with another compiler. The tests compute their expected values from the
    // generated text and do not depend on it.
    std::string text = RandomExpression(random, depth - 1) + operators[pick(4)] +
                       RandomExpression(random, depth - 1);
    // One time in four the text gets two pairs of parentheses, otherwise none or one, so redundant
    // nesting such as ((1+2)) is covered as well.
    for (int wraps = pick(4) == 0 ? 2 : pick(2); wraps > 0; --wraps) text = "(" + text + ")";
    return text;
}

TEST(KpSetting, WellFormedExpressionsAgreeWithAConventionalParser) {
    std::mt19937 random(7);
    std::string content = "FOUR = 4\n";
    std::vector<std::string> expressions;
    for (int i = 0; i < 400; ++i) {
        expressions.push_back(RandomExpression(random, 4));
        std::string spaced;  // blanks anywhere are removed before evaluation
        // Puts no blank or one before each character, so names and numbers are split too, as in F
        // OUR or 2 .5. The unspaced text is kept for Reference.
        for (char c : expressions.back()) spaced += std::string(random() % 2, ' ') + c;
        content += "@e" + std::to_string(i) + " =" + spaced + "\n";
    }
    Store store(content);
    for (size_t i = 0; i < expressions.size(); ++i) {
        SCOPED_TRACE(expressions[i]);
        char expected[64];
        // Both sides are compared as text of six significant digits, so 1/3 must read 0.333333.
        // Unlike a comparison of numbers, this also tells -0 from 0.
        std::snprintf(expected, sizeof expected, "%g", Reference(expressions[i]).Parse());
        const char* value = store->GetValue(("e" + std::to_string(i)).c_str());
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, expected);
    }
}

TEST(KpSetting, LongLinesDeepNestingAndGarbageStayWellDefined) {
    const std::string longValue(1 << 20, 'x');
    std::string chain = "1";
    // Starts from one 1 and adds 49999 more, so the sum equals the number of operands.
    for (int i = 1; i < 50000; ++i) chain += "+1";
    std::string shortChain = "1";
    for (int i = 1; i < 1000; ++i) shortChain += "+1";
    const std::string nested = std::string(5000, '(') + "1+2" + std::string(5000, ')');
    Store store("long = " + longValue + "\n@chain = " + chain + "\n@short = " + shortChain +
                "\n@nested = " + nested + "\n@opens = " + std::string(100000, '(') +
                "\n@closes = " + std::string(100000, ')') + "1-1\n");
    // One side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(store->GetValue("long"), longValue);
    EXPECT_STREQ(store->GetValue("short"), "1000");
    EXPECT_STREQ(store->GetValue("nested"), "3");
    EXPECT_STREQ(store->GetValue("chain"), "50000");
    EXPECT_STREQ(store->GetValue("opens"), "0");
    EXPECT_STREQ(store->GetValue("closes"), "-1");  // the operand of only ")" and 1 counts 0

    // Random bytes, and random lines of expression characters: every "@" key
    // still gets a finite number.
    std::mt19937 random(11);
    std::string messyContent;
    // The draw below uses sizeof alphabet - 1 to leave out the terminating NUL.
    const char alphabet[] = "()+-*/12 $\\=[]#";
    for (int i = 0; i < 3000; ++i) {
        messyContent += "@g" + std::to_string(i) + " = ";
        for (int j = static_cast<int>(random() % 30); j > 0; --j)
            messyContent += alphabet[random() % (sizeof alphabet - 1)];
        messyContent += "\n";
    }
    // The raw bytes come after the "@g" lines, so a header that happens to form among them cannot
    // move those lines into another section.
    for (int i = 0; i < 200000; ++i) messyContent += static_cast<char>(random() % 256);
    Store messy(messyContent);
    int present = 0;
    for (int i = 0; i < 3000; ++i) {
        const char* value = messy->GetValue(("g" + std::to_string(i)).c_str());
        // Absent keys are skipped here; the count after the loop keeps the test from passing with
        // too few values checked.
        if (value == nullptr) continue;
        ++present;
        EXPECT_TRUE(std::isfinite(std::strtod(value, nullptr))) << value;
    }
    EXPECT_GT(present, 2000);
}

// Bit for bit the value of the recursive rule, over well-formed and garbled
// expressions and over ranges that reach past either end of the text.
TEST(KpSetting, EvaluateMatchesTheRecursiveRule) {
    // half is a fraction, and odd holds a number with a letter behind it, of which strtod reads
    // only the 3.
    Store store("FOUR = 4\nhalf = 0.5\nodd = 3x\n");
    std::mt19937 random(5);
    // NaN is not equal to itself, so two NaNs need their own case. They can arise here: the pieces
    // can form 1e555, which overflows to infinity, and infinity minus infinity is NaN.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const std::vector<std::string> pieces = {"(", ")", "+", "-", "*",    "/",    "1",   "2", "0",
                                             "7", ".", "5", "e", "FOUR", "half", "odd", "x", "\t"};
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        if (i % 2 == 0) {
            text = RandomExpression(random, 1 + static_cast<int>(random() % 9));
        } else {
            for (int j = static_cast<int>(random() % 40); j > 0; --j)
                text += pieces[random() % pieces.size()];
        }
        const long long size = static_cast<long long>(text.size());
        // Both ends of the range are inclusive, so an empty text gives 0 to -1.
        long long from = 0;
        long long to = size - 1;
        // As 5 is odd, these rounds fall on generated and garbled texts alike. Each end is drawn
        // from -3 to size + 2, so for 4 characters from -3 to 6, and from may lie behind to. The
        // cast comes before the subtraction because the remainder may be unsigned and would wrap
        // below 0.
        if (i % 5 == 0) {
            from = static_cast<long long>(random() % (size + 6)) - 3;
            to = static_cast<long long>(random() % (size + 6)) - 3;
        }
        const double expected = testing_support::RecursiveEvaluate(*store, text, from, to);
        const double value = store->Evaluate(text, from, to);
        ASSERT_TRUE(same(value, expected))
            << text << " [" << from << ", " << to << "]: " << value << " against " << expected;
    }
}

// Nesting and chains a million deep: no recursion, and the value the rule gives.
TEST(KpSetting, DeepAndLongExpressionsEvaluate) {
    Store store("one = 1\n");
    const int n = 1000000;
    std::string leftChain = "1";  // ((1-1)-1)-...
    for (int i = 1; i < n; ++i) leftChain += "-1";
    // The first 1 less n - 1 further ones: 1 - 999999 = -999998.
    EXPECT_EQ(store->Evaluate(leftChain, 0, leftChain.size() - 1), 2 - n);
    std::string rightNest;  // 1-(1-(1-(...)))
    for (int i = 1; i < n; ++i) rightNest += "1-(";
    rightNest += "1" + std::string(n - 1, ')');
    // The value alternates with the number of ones: 1-(1) is 0 and 1-(1-(1)) is 1.
    EXPECT_EQ(store->Evaluate(rightNest, 0, rightNest.size() - 1), 0);  // n is even
    const std::string wrapped = std::string(n, '(') + "one*3+4" + std::string(n, ')');
    EXPECT_EQ(store->Evaluate(wrapped, 0, wrapped.size() - 1), 7);
    // No operator here has an operand, so each missing one counts as 0 and so does the sum.
    const std::string mixed = std::string(n, '(') + std::string(n, '+') + std::string(n, ')');
    EXPECT_EQ(store->Evaluate(mixed, 0, mixed.size() - 1), 0);
}

// References to references multiply the text with every line; the "$" values
// of a store expand to 16 MiB together, and the rest is cut.
TEST(KpSetting, ReferenceExpansionIsBounded) {
    std::string content = "a = 0123456789abcdef\n";
    std::string previous = "a";
    // Each line holds eight references to the one before: k0 has 16 * 8 = 128 characters, k1 has
    // 1024, and without a limit k39 would need 2 to the power of 124.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "k" + std::to_string(i);
        content += "$" + name + " = ";
        for (int j = 0; j < 8; ++j) content += "$" + previous + "$";
        content += "\n";
        previous = name;
    }
    // A long plain key read many times over is visited as often; each visit
    // must not copy its value.
    for (int i = 0; i < 20000; ++i) content += "long = x\n";
    content += "long = " + std::string(1 << 20, 'y') + "\n";
    Store store(content);
    EXPECT_EQ(std::string(store->GetValue("k0")).size(), 16u * 8);
    EXPECT_EQ(std::string(store->GetValue("k4")).size(), 16u * 8 * 8 * 8 * 8 * 8);
    // k0 to k5 fit whole; k6 gets what is left of the 16 MiB, later ones nothing.
    const size_t whole = 128 + (128 << 3) + (128 << 6) + (128 << 9) + (128 << 12) + (128 << 15);
    const std::string cut = store->GetValue("k6");
    // whole is 4793472, which leaves 11983744 of the 16777216 characters for k6. Uncut it would
    // have 33554432.
    EXPECT_EQ(cut.size(), (16u << 20) - whole);
    EXPECT_EQ(cut.substr(0, 32), "0123456789abcdef0123456789abcdef");
    EXPECT_STREQ(store->GetValue("k7"), "");
    EXPECT_STREQ(store->GetValue("k39"), "");
    // The last of the 20001 lines wins, and a plain key keeps its full length although the "$"
    // values have used up their limit.
    EXPECT_EQ(std::string(store->GetValue("long")).size(), 1u << 20);
}

// A value that "'" or "%" cut short and that names no path is warned of; the
// cut itself stays.
TEST(KpSetting, AValueCutShortByACommentCharacterIsWarnedOf) {
    ScratchDir dir;
    // Makes the path that one row's value names after the cut, the case in which no warning is
    // due.
    const std::string existing = dir / "Bob";
    testing_support::WriteFile(existing, "");
    struct Case {
        std::string line;
        std::string value;
        std::string warning;  // "" for none
    };
    const std::vector<Case> cases = {
        {"SourceImages = D:\\Bob's photos\\*.jpg", "D:\\Bob",
         "Warning: the value of SourceImages in SET is cut at the ', which starts a comment: it "
         "is read as D:\\Bob, and no such path exists\n"},
        {"Photos = a%20b", "a",
         "Warning: the value of Photos in SET is cut at the %, which starts a comment: it is "
         "read as a, and no such path exists\n"},
        {"SourceImages = " + existing + "'s", existing, ""},   // the path exists
        {"CPU_CORE = 4 % four of them", "4", ""},              // a comment after a blank
        {"Rate = 50%", "50", ""},                              // nothing behind it
        {"WorkingDirectory = D:\\Data#main", "D:\\Data", ""},  // "#" is only a comment
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Encloses the load, since the warning is printed while the file is read. Store captures
        // stdout meanwhile, which is a separate stream.
        testing::internal::CaptureStderr();
        const Store store("[s]\n" + c.line + "\n");
        std::string err = testing::internal::GetCapturedStderr();
        // The scratch path is not known to the table, so it is replaced by SET before the
        // comparison.
        const size_t at = err.find(store.path());
        if (at != std::string::npos) err.replace(at, store.path().size(), "SET");
        EXPECT_EQ(err, c.warning);
        const size_t equals = c.line.find(" = ");
        EXPECT_EQ(store->GetText(c.line.substr(0, equals).c_str()), c.value);
    }
}

TEST(KpSetting, TypedLookups) {
    Store store(
        "t = true\nT = True\nU = TRUE\none = 1\nyes = yes\npadded =  true \nn = 12abc\n"
        "neg =  -7\nword = abc\nreal = 0.25\n");
    // Only the exact lower-case word counts as true; T, U, one and yes below are all false.
    EXPECT_TRUE(store->IsTrue("t"));
    EXPECT_TRUE(store->IsTrue("padded"));  // the blanks around a value are not part of it
    for (const char* key : {"T", "U", "one", "yes", "absent"})
        EXPECT_FALSE(store->IsTrue(key)) << key;

    // A value that is present gives no message even when it is no number: 12abc reads as 12 and
    // abc as 0. IsTrue is silent about an absent key as well.
    testing::internal::CaptureStderr();
    EXPECT_EQ(store->GetInt("n"), 12);
    EXPECT_EQ(store->GetInt("neg"), -7);
    EXPECT_EQ(store->GetInt("word"), 0);
    EXPECT_DOUBLE_EQ(store->GetDouble("real"), 0.25);
    EXPECT_FALSE(store->IsTrue("absent"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    EXPECT_EQ(store->GetInt("CPU_CORE"), 0);
    // Repeated on purpose: the report comes with each call, not once per key.
    EXPECT_EQ(store->GetInt("CPU_CORE"), 0);
    EXPECT_EQ(store->GetDouble("AffineWeight"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No validate setting parameter with key = CPU_CORE\n"
              "No validate setting parameter with key = CPU_CORE\n"
              "No validate setting parameter with key = AffineWeight\n");
}

TEST(KpSetting, LoadMessageAndTheHostNameSection) {
    char host[100];
    int errorCode = 0;
    ASSERT_TRUE(platform::GetHostName(host, sizeof host, &errorCode));
    ScratchDir dir;
    const std::string path = dir / "set.ini";
    WriteFile(path, "before = 0\n[" + std::string(host) + "]\nk = 1\n[other]\nk = 2\n");

    testing::internal::CaptureStdout();
    // Built directly, since Store passes a section every time and this constructor takes the host
    // name instead.
    KpSetting byHost(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Load setting (fileName = " + path + ", section = " + host + ")\n");
    EXPECT_STREQ(byHost.GetValue("k"), "1");
    EXPECT_STREQ(byHost.GetValue("before"), "0");
    // A section passed to the constructor can be read back under this key; one found through the
    // host name cannot.
    EXPECT_EQ(byHost.GetValue("section"), nullptr);

    Store bySection("k = 1\n", "night");
    EXPECT_EQ(bySection.out(),
              "Load setting (fileName = " + bySection.path() + ", section = night)\n");
}

TEST(KpSetting, UnreadableFileLoadsNothing) {
    ScratchDir dir;
    testing::internal::CaptureStdout();
    KpSetting folder(dir.path().c_str(), "s");  // exists, but is no file to read
    // The text is not needed, but the call is: it ends the capture and restores stdout.
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(folder.GetValue("section"), "s");
}

// GoogleTest runs suites whose names end in DeathTest before the others. EXPECT_EXIT runs the
// constructor in a child process, so its exit with status 1 does not end the test program. Both
// constructors are tried because each makes its own report, with a different last number.
TEST(KpSettingDeathTest, MissingFileIsAFatalReport) {
    ScratchDir dir;
    const std::string missing = dir / "missing.ini";
    const char* message = "Assertion: \"\"\"Log File exist\" == NULL failed";
    EXPECT_EXIT(KpSetting(missing.c_str()), testing::ExitedWithCode(1),
                FatalPattern("KpSetting::KpSetting", message, ".\\KpSetting", 10));
    EXPECT_EXIT(KpSetting(missing.c_str(), "s"), testing::ExitedWithCode(1),
                FatalPattern("KpSetting::KpSetting", message, ".\\KpSetting", 43));
}

}  // namespace
