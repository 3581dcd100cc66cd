// Reading log files in tests: every record is "[yy/mm/dd HH:MM:SS:mmm] "
// followed by the message exactly as formatted.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

// True when a record prefix starts at position at of the text.
inline bool IsRecordPrefix(const std::string& text, size_t at) {
    static const std::string shape = "[00/00/00 00:00:00:000] ";  // 0 stands for a digit
    if (at > text.size() || text.size() - at < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[at + i]);
        if (shape[i] == '0' ? !std::isdigit(c) : c != shape[i]) return false;
    }
    return true;
}

// The messages of a log file, the texts between the record prefixes; a file
// that does not begin with a prefix fails the test.
inline std::vector<std::string> LogMessages(const std::string& content) {
    const size_t prefixLength = 24;
    std::vector<std::string> messages;
    if (content.empty()) return messages;
    EXPECT_TRUE(IsRecordPrefix(content, 0)) << content;
    size_t start = prefixLength;
    for (size_t at = prefixLength; at <= content.size(); ++at) {
        if (at == content.size() || IsRecordPrefix(content, at)) {
            messages.push_back(content.substr(start, at - start));
            start = at + prefixLength;
            at = start - 1;
        }
    }
    return messages;
}
