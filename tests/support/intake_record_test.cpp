// The import's records: texts that need quoting read back unchanged, and a
// damaged record costs itself alone.
#include "support/intake_record.h"

#include <gtest/gtest.h>

namespace {

IntakeRecord Record(const std::string& name, const std::string& path, int n = 1) {
    return {name, path, cv::Size(4032 * n, 3024), cv::Rect(n, 2, 4000, 3000), cv::Size(392, 296)};
}

void ExpectSame(const IntakeRecord& a, const IntakeRecord& b) {
    EXPECT_EQ(a.outputName, b.outputName);
    EXPECT_EQ(a.photoPath, b.photoPath);
    EXPECT_EQ(a.photoSize, b.photoSize);
    EXPECT_EQ(a.keptBox, b.keptBox);
    EXPECT_EQ(a.outputSize, b.outputSize);
}

TEST(IntakeRecord, TextsThatNeedQuotingReadBackUnchanged) {
    const std::vector<IntakeRecord> records = {
        Record("plain.jpg", "/photos/plain.jpg"),
        Record("a,b.jpg", "D:\\My Photos\\a,b.jpg"),
        Record("q\"uote\".jpg", "/x/\"q\"uote\".jpg"),
        Record("line.jpg", "/odd\nfolder/line.jpg"),
        Record("", ""),
        Record("end,.jpg", "/trailing,"),
    };
    std::string text;
    for (const IntakeRecord& r : records) text += FormatIntakeRecord(r);
    EXPECT_EQ(FormatIntakeRecord(records[1]),
              "\"a,b.jpg\",\"D:\\My Photos\\a,b.jpg\",4032,3024,1,2,4000,3000,392,296\n");
    const std::vector<IntakeRecord> read = ParseIntakeRecords(text);
    ASSERT_EQ(read.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSame(read[i], records[i]);
    }
}

TEST(IntakeRecord, DamagedRecordsArePassedOver) {
    const std::string good = FormatIntakeRecord(Record("good.jpg", "/p/good.jpg"));
    const std::string last = FormatIntakeRecord(Record("last.jpg", "/p/last.jpg"));
    const std::vector<std::string> damaged = {
        "\"cut.jpg\",\"/p/cut.jpg\",4032,30",                      // cut short
        "\"open.jpg\",\"/p/open",                                  // an open quote
        "\"few.jpg\",\"/p/few.jpg\",1,2,3,4,5,6,7\n",              // nine fields
        "\"many.jpg\",\"/p/many.jpg\",1,2,0,0,1,2,3,4,5\n",        // eleven fields
        "unquoted.jpg,\"/p/u.jpg\",10,10,0,0,10,10,8,8\n",         // a text not quoted
        "\"x.jpg\",\"/p/x.jpg\",10,10,0,0,10,10,8,8x\n",           // no number
        "\"x.jpg\",\"/p/x.jpg\",10,10,0,0,11,10,8,8\n",            // box past the photo
        "\"x.jpg\",\"/p/x.jpg\",10,10,-1,0,5,5,8,8\n",             // box before it
        "\"x.jpg\",\"/p/x.jpg\",10,10,0,0,10,10,0,8\n",            // no output size
        "\"x.jpg\",\"/p/x.jpg\",10,10,0,0,10,10,8,99999999999\n",  // out of range
        "\"x.jpg\"junk,\"/p/x.jpg\",10,10,0,0,10,10,8,8\n",        // text after a quote
        "\n",
    };
    for (const std::string& bad : damaged) {
        SCOPED_TRACE(bad);
        const std::vector<IntakeRecord> read = ParseIntakeRecords(good + bad + last);
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].outputName, "good.jpg");
        EXPECT_EQ(read[1].outputName, "last.jpg");
    }
    // Line ends of another system are read too.
    std::string crlf = good;
    crlf.insert(crlf.size() - 1, "\r");
    EXPECT_EQ(ParseIntakeRecords(crlf + last).size(), 2u);
}

TEST(IntakeRecord, TheLastRecordOfANameHolds) {
    const std::vector<IntakeRecord> records = {Record("a.jpg", "/1", 1), Record("b.jpg", "/2"),
                                               Record("a.jpg", "/3", 2), Record("B.JPG", "/4"),
                                               Record("c.JPG", "/5")};
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a.jpg", "/3"}, {"b.jpg", "/2"}, {"B.JPG", "/4"}, {"c.jpg", "/5"}, {"A.JPG", "/3"}};
    for (const auto& [name, path] : cases) {
        const IntakeRecord* found = FindIntakeRecord(records, name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->photoPath, path) << name;
    }
    EXPECT_EQ(FindIntakeRecord(records, "d.jpg"), nullptr);
}

}  // namespace
