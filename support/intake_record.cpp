#include "support/intake_record.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/file_system.h"

namespace {

constexpr size_t kFieldCount = 10;

std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// One field as written: quoted (and unquoted here) or plain.
struct Field {
    std::string text;
    bool quoted = false;
};

// Reads the fields of the record that starts at pos and moves pos past its end
// (the line feed outside quotes, or the end of the text). False when the record
// is malformed; resume is then where reading goes on: at a double quote that
// cannot belong to this record (a record begins with one, so a record cut short
// and followed by the next is found there), else npos for the next line.
bool ReadRecord(const std::string& text, size_t& pos, std::vector<Field>& fields, size_t& resume) {
    const size_t start = pos;
    resume = std::string::npos;
    fields.assign(1, Field());
    while (pos < text.size()) {
        const size_t at = pos;
        const char c = text[pos++];
        Field& field = fields.back();
        if (c == '\n') break;
        if (c == ',') {
            fields.emplace_back();
        } else if (c == '"' && (field.quoted || !field.text.empty())) {
            if (at > start) resume = at;  // a quote inside a plain field
            return false;
        } else if (c == '"') {
            field.quoted = true;
            bool closed = false;
            while (pos < text.size()) {
                const char q = text[pos++];
                if (q != '"') {
                    field.text += q;
                } else if (pos < text.size() && text[pos] == '"') {
                    field.text += '"';
                    ++pos;
                } else {
                    closed = true;
                    break;
                }
            }
            // After the closing quote only the field's end may follow; the quote
            // may as well be the start of the next record.
            if (!closed) return false;
            if (pos < text.size() && text[pos] != ',' && text[pos] != '\n' && text[pos] != '\r') {
                resume = pos - 1;
                return false;
            }
        } else if (c == '\r' && (pos == text.size() || text[pos] == '\n')) {
            // a line ended by a carriage return and a line feed
        } else if (field.quoted) {
            return false;
        } else {
            field.text += c;
        }
    }
    return true;
}

bool ToInt(const Field& field, int& value) {
    if (field.quoted || field.text.empty()) return false;
    for (const char c : field.text)
        if ((c < '0' || c > '9') && c != '-') return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(field.text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < -2147483647L || parsed > 2147483647L) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ToRecord(const std::vector<Field>& fields, IntakeRecord& record) {
    if (fields.size() != kFieldCount || !fields[0].quoted || !fields[1].quoted) return false;
    int n[kFieldCount - 2];
    for (size_t i = 2; i < kFieldCount; ++i)
        if (!ToInt(fields[i], n[i - 2])) return false;
    record.outputName = fields[0].text;
    record.photoPath = fields[1].text;
    record.photoSize = cv::Size(n[0], n[1]);
    record.keptBox = cv::Rect(n[2], n[3], n[4], n[5]);
    record.outputSize = cv::Size(n[6], n[7]);
    const cv::Rect frame(cv::Point(0, 0), record.photoSize);
    return record.photoSize.width > 0 && record.photoSize.height > 0 && record.keptBox.width > 0 &&
           record.keptBox.height > 0 && record.keptBox.x >= 0 && record.keptBox.y >= 0 &&
           (record.keptBox & frame) == record.keptBox && record.outputSize.width > 0 &&
           record.outputSize.height > 0;
}

}  // namespace

std::string FormatIntakeRecord(const IntakeRecord& r) {
    return Quoted(r.outputName) + "," + Quoted(r.photoPath) + "," +
           std::to_string(r.photoSize.width) + "," + std::to_string(r.photoSize.height) + "," +
           std::to_string(r.keptBox.x) + "," + std::to_string(r.keptBox.y) + "," +
           std::to_string(r.keptBox.width) + "," + std::to_string(r.keptBox.height) + "," +
           std::to_string(r.outputSize.width) + "," + std::to_string(r.outputSize.height) + "\n";
}

bool AppendIntakeRecord(const std::string& folder, const IntakeRecord& record) {
    return platform::AppendRecord(folder + "\\" + kIntakeRecordFile, FormatIntakeRecord(record)) ==
           platform::AppendResult::Appended;
}

std::vector<IntakeRecord> ReadIntakeRecords(const std::string& path) {
    std::vector<unsigned char> bytes;
    if (!platform::ReadWholeFile(path, &bytes)) return {};
    return ParseIntakeRecords(std::string(bytes.begin(), bytes.end()));
}

std::vector<IntakeRecord> ParseIntakeRecords(const std::string& text) {
    std::vector<IntakeRecord> records;
    std::vector<Field> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        size_t resume = std::string::npos;
        IntakeRecord record;
        if (ReadRecord(text, pos, fields, resume) && ToRecord(fields, record)) {
            records.push_back(std::move(record));
        } else if (resume != std::string::npos && resume > start) {
            pos = resume;
        } else {
            // Go on at the next line, so that a damaged record (an open quote
            // included) costs itself alone and not the records after it.
            const size_t lineEnd = text.find('\n', start);
            pos = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        }
    }
    return records;
}

const IntakeRecord* FindIntakeRecord(const std::vector<IntakeRecord>& records,
                                     const std::string& outputName) {
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->outputName == outputName) return &*it;
    auto sameIgnoringCase = [&](const std::string& name) {
        return name.size() == outputName.size() &&
               std::equal(name.begin(), name.end(), outputName.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (sameIgnoringCase(it->outputName)) return &*it;
    return nullptr;
}
