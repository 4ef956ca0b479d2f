#pragma once
// Windows-style profile (INI) file kept in memory, with the lookup rules the programs were
// written against: section and key names compare case-insensitively, the file's order of
// sections, keys, comments and blank lines is kept, and a missing key gives the caller's
// default. Changes stay in memory until updateFile(), which replaces the file atomically.
// QSettings is not a substitute: it is case-sensitive on Linux and reorders keys.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class IniFile
{
public:
    // Reads the file when it exists; a missing file is an empty profile.
    explicit IniFile(const QString &fileName);

    QString fileName() const { return m_fileName; }
    // True when the file exists but could not be read; updateFile() then refuses to write
    // so that nothing in it is lost.
    bool hasReadError() const { return m_readError; }
    // Text of the last failure (read, refused write or updateFile()).
    QString errorString() const { return m_error; }
    // Changes since loading or the last successful updateFile().
    bool isModified() const { return m_modified; }

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;

    // The value with surrounding blanks removed (and one pair of matching outer quotes, as
    // Windows does); def when the key is missing.
    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    // Decimal, or hexadecimal with "$" or "0x"; def when missing or not a number.
    int readInteger(const QString &section, const QString &key, int def = 0) const;
    // Any integer other than 0 is true; def when missing or not a number.
    bool readBool(const QString &section, const QString &key, bool def = false) const;
    // "." is the only decimal separator; def when missing or not a number.
    double readFloat(const QString &section, const QString &key, double def = 0.0) const;

    // Sets key=value, appending the section or the key in order when new. Returns false
    // (and writes nothing) for names or values that would break the line structure:
    // line breaks anywhere, "=" in a key, "]" in a section name, empty names.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    bool writeBool(const QString &section, const QString &key, bool value); // "1" / "0"
    bool writeFloat(const QString &section, const QString &key, double value);

    // Key names of one section, in file order.
    QStringList readSection(const QString &section) const;
    // Section names, in file order.
    QStringList readSections() const;
    // "key=value" lines of one section, in file order.
    QStringList readSectionValues(const QString &section) const;

    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    // Numbered keys: the prefix followed by the index in decimal without leading zeros
    // ("Recent" 3 -> "Recent3").
    static QString numberedKey(const QString &prefix, int index);
    // Values of prefix0, prefix1, ... up to the first missing or empty one.
    QStringList readNumberedList(const QString &section, const QString &prefix) const;
    // Writes prefix0 .. prefix(n-1); keys beyond are left as they are.
    bool writeNumberedList(const QString &section, const QString &prefix, const QStringList &values);
    // Deletes prefix0 .. prefix(count-1).
    void deleteNumberedKeys(const QString &section, const QString &prefix, int count);

    // Writes the profile to its file (CR LF line ends, parent folder created), replacing
    // the old file only once the new one is complete. Returns false with errorString().
    bool updateFile();

    // The file's text as updateFile() would write it (without a byte-order mark).
    QString text() const;

private:
    struct Line
    {
        enum Kind { Other, Section, Key };
        Kind kind = Other;
        QString raw;  // the line as read or written, without its line end
        QString name; // section or key name, trimmed
        QString value; // raw value text after "=" (Key lines)
    };

public:
    // A section or key name as a hash key: equal without regard to case.
    struct Name
    {
        QString text;
    };

private:
    // Where a lookup lands: the first section of a name and, inside it, the first key of a
    // name. Later duplicates are never found.
    struct SectionIndex
    {
        int header = -1;
        QHash<Name, int> keys; // key name -> its line
    };

    void parse(const QString &text);
    int findSection(const QString &section) const;             // index of its header line
    int sectionEnd(int header) const;                           // first line after the section
    int findKey(const QString &section, const QString &key) const; // index of the key line
    // The index is built at the first lookup and dropped by any change that moves lines, so
    // that reading n keys costs O(n), not O(n) per key.
    void buildIndex() const;
    // tail: the keys of the block line i belongs to (nullptr for none); follows a header.
    void indexLine(int i, QHash<Name, int> *&tail) const;
    void dropIndex() { m_indexed = false; }
    // Keeps the index for a line just appended at the end.
    void indexAppended() const;

    QString m_fileName;
    QList<Line> m_lines;
    bool m_readError = false;
    bool m_modified = false;
    bool m_bom = false;
    QString m_error;
    mutable QHash<Name, SectionIndex> m_index; // section name -> its lines
    mutable bool m_indexed = false;
    // The section the last line belongs to, when that block is the one lookups land in.
    mutable std::optional<Name> m_tailSection;
};

size_t qHash(const IniFile::Name &name, size_t seed = 0) noexcept;
bool operator==(const IniFile::Name &a, const IniFile::Name &b) noexcept;
