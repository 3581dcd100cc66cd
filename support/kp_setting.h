// The settings store: one section of a plain-text settings file, loaded once at
// construction and read-only afterwards. Lines before the first "[section]"
// header belong to every section; a key named "section" switches the section
// being read from there on; keys beginning with "$" define a value by textual
// substitution of other keys, keys beginning with "@" one computed from an
// arithmetic expression.
//
// Messages go to standard output (the load message) and the error stream (the
// absent-key message, and the warning of a value that a "'" or "%" cut short
// and that names no existing path), never to a log. A missing settings file is a fatal report.
#pragma once

#include <map>
#include <string>
#include <vector>

class KpSetting {
  public:
    // Loads the section named like this computer.
    explicit KpSetting(const char* fileName);
    // Loads the given section; afterwards the key "section" holds the final
    // section name (the given one, or the last value of a "section" key read).
    KpSetting(const char* fileName, const char* section);

    // The value, or nullptr for an absent key; valid as long as the store lives.
    const char* GetValue(const char* key) const;
    // The value read as atoi / atof read it; an absent key writes a message to
    // the error stream and gives 0.
    int GetInt(const char* key) const;
    double GetDouble(const char* key) const;
    // True only for a present key whose value is exactly "true".
    bool IsTrue(const char* key) const;

    // Splits a line at its first "=" or ":" into a trimmed key and value; the
    // line is cut at its first comment character ("%", "#", "'", CR or LF).
    // False for a line without a separator before the comment, or an empty key.
    static bool ParseLine(const std::string& line, std::string* key, std::string* value);

    // The value of the arithmetic expression text[from..to], both ends
    // included (see support/kp_expression.h); an operand that names a key
    // stands for the key's value read as a number, any other for the operand
    // read as a number (0 when it is neither a number nor a key).
    double Evaluate(const std::string& text, long long from, long long to) const;

    // The value as a text; an absent key gives an empty one.
    std::string GetText(const char* key) const;

    // The section asked for (the given name, or this computer's), for messages.
    const std::string& SectionName() const { return m_sectionName; }

  private:
    void Load(const char* fileName, std::string section, bool storeSection);
    void ResolveDerivedKeys();
    // "\x" gives x, "$name$" the value of name (nothing when absent). The
    // result is cut at maxLength characters; all expansions of one store share
    // 16 MiB (16 << 20 characters).
    std::string ExpandReferences(const std::string& text, size_t maxLength) const;

    std::map<std::string, std::string> m_values;  // one entry per key
    std::vector<std::string> m_keys;              // keys in reading order, repeats kept
    std::string m_sectionName;
};
