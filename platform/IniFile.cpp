/*
 * Loads a profile into a flat list of lines, answers lookups from it and writes the list back as
 * text. The parser classifies each line but keeps its raw text, so lines nobody changes are saved
 * with their own spelling and spacing. Lookups go through a hash index of line numbers that is
 * built on demand; code that inserts or removes lines must either extend that index or drop it.
 * The typed readers and writers all pass through readString() and writeString(), so quoting, name
 * checks and the modified flag are handled there alone.
 */
#include "IniFile.h"

#include "Numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <climits>

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// Delphi's StrToIntDef rules: optional sign, decimal digits or "$"/"0x" hexadecimal.
// Hexadecimal covers the full 32 bits ("$FFFFFFFF" is -1), decimal must fit an int.
bool parseDelphiInt(const QString &text, int *out)
{
    // The view is shortened from the front as the sign and the base prefix are recognised; what
    // remains must be digits only. *out is written only on success.
    QStringView s(text);
    bool negative = false;
    if (!s.isEmpty() && (s.front() == QLatin1Char('-') || s.front() == QLatin1Char('+'))) {
        negative = s.front() == QLatin1Char('-');
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    // Catches a missing digit part, as in "", "-" or "$".
    if (s.isEmpty())
        return false;
    quint64 v = 0;
    for (QChar c : s) {
        int d;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d = c.unicode() - '0';
        else if (base == 16 && c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            d = c.unicode() - 'a' + 10;
        else if (base == 16 && c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            d = c.unicode() - 'A' + 10;
        else
            return false;
        v = v * quint64(base) + quint64(d);
        // Checked after each digit, so v is below 2^32 before the next step and the 64-bit product
        // cannot overflow, however long the text is.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    qint64 result;
    if (base == 16) {
        // The 32 bits are reinterpreted as signed: "$80000000" gives -2147483648. A minus sign is
        // applied afterwards, so "-$10" gives -16.
        result = qint32(quint32(v));
        if (negative)
            result = -result;
    } else {
        // The sign goes on before the range check, so "-2147483648" is accepted while "2147483648"
        // is refused.
        result = negative ? -qint64(v) : qint64(v);
        if (result < INT_MIN || result > INT_MAX)
            return false;
    }
    *out = int(qint32(result));
    return true;
}

} // namespace

IniFile::IniFile(const QString &fileName)
    : m_fileName(fileName)
{
    QFileInfo info(fileName);
    // Not an error: the profile starts empty and updateFile() may create the file.
    if (!info.exists())
        return;
    QFile file(fileName);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        m_readError = true;
        m_error = QStringLiteral("Cannot read %1: %2")
                      .arg(fileName, info.isDir() ? QStringLiteral("is a folder") : file.errorString());
        return;
    }
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading broke off, so the error state is checked
    // before a partial text could be taken for the whole profile and saved over the file.
    if (file.error() != QFileDevice::NoError) {
        m_readError = true;
        m_error = QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString());
        return;
    }
    // The mark is removed so that it does not become part of the first line, and remembered so
    // that updateFile() puts it back.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes.remove(0, 3);
    }
    // Stateless makes an incomplete sequence at the end of the data count as an error instead of
    // being held back for a next call. Any error means the bytes are not UTF-8, and they are then
    // read as Latin-1, which accepts every byte. Such a file is saved as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    parse(text);
}

void IniFile::parse(const QString &text)
{
    const QStringView all(text);
    m_lines.reserve(all.count(QLatin1Char('\n')) + 1);
    qsizetype pos = 0;
    while (pos < all.size()) {
        const qsizetype nl = all.indexOf(QLatin1Char('\n'), pos);
        QStringView raw = all.sliced(pos, (nl < 0 ? all.size() : nl) - pos);
        pos = nl < 0 ? all.size() : nl + 1;
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        // The text after a final line end is no line of its own.
        if (nl < 0 && raw.isEmpty())
            break;
        // A line starts as Other and stays so when it is blank, a comment, a "[" without "]", or
        // has no name before "=". Such lines are never found by a lookup but are written back as
        // they were.
        Line line;
        line.raw = raw.toString();
        const QStringView t = raw.trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            // Text after the first "]" is ignored for the name: "[ Main ] x" is section "Main".
            if (close > 0) {
                line.kind = Line::Section;
                line.name = t.mid(1, close - 1).trimmed().toString();
            }
        } else if (!t.startsWith(QLatin1Char(';'))) {
            // Only the first "=" separates, so "a=b=c" is key "a" with value "b=c". Blanks around
            // the value stay here and are removed by readString().
            const qsizetype eq = raw.indexOf(QLatin1Char('='));
            if (eq >= 0) {
                const QStringView name = raw.left(eq).trimmed();
                if (!name.isEmpty()) {
                    line.kind = Line::Key;
                    line.name = name.toString();
                    line.value = raw.mid(eq + 1).toString();
                }
            }
        }
        m_lines.append(std::move(line));
    }
}

size_t qHash(const IniFile::Name &name, size_t seed) noexcept
{
    // The hash of the case-folded name, so that names equal without regard to case hash
    // alike; short ASCII names (all that the programs write) are folded without an allocation.
    const QString &s = name.text;
    // Names up to this length are folded in a stack buffer: "Width" is hashed as "width". A longer
    // name, or one with a non-ASCII character, takes the slower path below.
    constexpr qsizetype Short = 64;
    if (s.size() <= Short) {
        char16_t folded[Short];
        qsizetype i = 0;
        for (; i < s.size(); ++i) {
            const char16_t c = s.at(i).unicode();
            if (c >= 0x80)
                break;
            folded[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        }
        if (i == s.size())
            return qHash(QStringView(folded, i), seed);
    }
    // Full folding matters for equality: the Kelvin sign folds to "k" and compares equal to it, so
    // both paths must give the same hash for the same folded text.
    return qHash(s.toCaseFolded(), seed);
}

bool operator==(const IniFile::Name &a, const IniFile::Name &b) noexcept
{
    return a.text.compare(b.text, Qt::CaseInsensitive) == 0;
}

// Enters one line into the index. Lines must be passed in file order, because tail carries the
// current section from one call to the next. While tail is null, as before the first header, keys
// are skipped.
void IniFile::indexLine(int i, QHash<Name, int> *&tail) const
{
    const Line &l = m_lines[i];
    if (l.kind == Line::Section) {
        const Name name{l.name};
        if (m_index.contains(name)) {
            tail = nullptr; // a repeated section: nothing in it is found
            m_tailSection.reset();
        } else {
            SectionIndex &section = m_index[name];
            section.header = i;
            // The pointer goes into a value of m_index and would not survive a later insert there;
            // an insert happens only here, where tail is replaced as well.
            tail = &section.keys;
            m_tailSection = name;
        }
    } else if (l.kind == Line::Key && tail) {
        // The first of equal keys wins.
        const qsizetype before = tail->size();
        // One hash access both looks up and inserts. The size grows only when the key was new, so
        // a repeated key leaves the first line number in place.
        int &line = (*tail)[Name{l.name}];
        if (tail->size() > before)
            line = i;
    }
}

void IniFile::buildIndex() const
{
    m_index.clear();
    m_tailSection.reset();
    QHash<Name, int> *tail = nullptr;
    for (int i = 0; i < m_lines.size(); ++i)
        indexLine(i, tail);
    m_indexed = true;
}

// Must be called once after each appended section or key line, since it looks only at the last
// line. Without a built index there is nothing to extend, and the next lookup builds it.
void IniFile::indexAppended() const
{
    if (!m_indexed)
        return;
    QHash<Name, int> *tail = nullptr;
    // The section is remembered by name and looked up again, as a kept pointer could go stale when
    // m_index grows.
    if (m_tailSection) {
        const auto it = m_index.find(*m_tailSection);
        tail = it == m_index.end() ? nullptr : &it->keys;
    }
    indexLine(int(m_lines.size()) - 1, tail);
}

int IniFile::findSection(const QString &section) const
{
    if (!m_indexed)
        buildIndex();
    const auto it = m_index.constFind(Name{section.trimmed()});
    return it == m_index.cend() ? -1 : it->header;
}

// The result is one past the section's last line, which is the next header or the size of the
// list, so header + 1 up to it is a half-open range.
int IniFile::sectionEnd(int header) const
{
    int i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return i;
}

int IniFile::findKey(const QString &section, const QString &key) const
{
    if (!m_indexed)
        buildIndex();
    const auto it = m_index.constFind(Name{section.trimmed()});
    if (it == m_index.cend())
        return -1;
    return it->keys.value(Name{key.trimmed()}, -1);
}

bool IniFile::sectionExists(const QString &section) const { return findSection(section) >= 0; }

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return findKey(section, key) >= 0;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const int i = findKey(section, key);
    if (i < 0)
        return def;
    // An existing but empty key gives empty text, not def. The size test keeps a lone quote
    // character as it is; '"a b"' becomes 'a b'.
    QString v = m_lines[i].value.trimmed();
    if (v.size() >= 2 && v.front() == v.back()
        && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))) {
        v = v.mid(1, v.size() - 2);
    }
    return v;
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    int v;
    // A missing key reads as empty text, which does not parse, so it ends in def just like "12px"
    // does.
    return parseDelphiInt(readString(section, key), &v) ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // The default travels as 1 or 0, so text such as "true", which is not a number, gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(const QString &section, const QString &key, double def) const
{
    const QString s = readString(section, key);
    return s.isEmpty() ? def : Numbers::parseFloatOr(s, def);
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    // Each refused form would be parsed differently on the next load: a key starting with "[" as a
    // section, one with ";" as a comment. Line breaks are looked for in the untrimmed names,
    // because trimming would hide one at either end.
    if (sec.isEmpty() || k.isEmpty() || hasLineBreak(section) || hasLineBreak(key)
        || hasLineBreak(value) || sec.contains(QLatin1Char(']')) || k.contains(QLatin1Char('='))
        || k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';'))) {
        m_error = QStringLiteral("Invalid name or value for [%1] %2").arg(sec, k);
        return false;
    }

    Line line;
    line.kind = Line::Key;
    line.value = value;

    const int existing = findKey(sec, k);
    if (existing >= 0) {
        line.name = m_lines[existing].name; // keep the file's spelling of the key
        line.raw = line.name + QLatin1Char('=') + value;
        // The raw text is compared, so writing 5 over "Width = 5" still changes the line to
        // "Width=5" and sets the modified flag. The line keeps its place and name, so the index
        // remains valid.
        if (m_lines[existing].raw != line.raw) {
            m_lines[existing] = line;
            m_modified = true;
        }
        return true;
    }

    line.name = k;
    line.raw = k + QLatin1Char('=') + value;
    int header = findSection(sec);
    if (header < 0) {
        // The blank line needs no indexAppended() call, as it is neither a section nor a key. The
        // header and the key each need their own.
        if (!m_lines.isEmpty() && !m_lines.last().raw.trimmed().isEmpty())
            m_lines.append(Line{}); // blank line between sections
        Line head;
        head.kind = Line::Section;
        head.name = sec;
        head.raw = QLatin1Char('[') + sec + QLatin1Char(']');
        m_lines.append(head);
        indexAppended();
        m_lines.append(line);
        indexAppended();
    } else {
        // After the section's last key, so trailing blank lines and comments stay between
        // this section and the next.
        int pos = header + 1;
        const int end = sectionEnd(header);
        for (int i = header + 1; i < end; ++i) {
            if (m_lines[i].kind == Line::Key)
                pos = i + 1;
        }
        m_lines.insert(pos, line);
        // At the end of the list no other line number changed, so extending the index is enough
        // and adding many keys in a row stays cheap.
        if (pos == m_lines.size() - 1)
            indexAppended();
        else
            dropIndex(); // the lines after it moved
    }
    m_modified = true;
    return true;
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::writeFloat(const QString &section, const QString &key, double value)
{
    return writeString(section, key, Numbers::formatFloat(value));
}

QStringList IniFile::readSection(const QString &section) const
{
    QStringList keys;
    const int header = findSection(section);
    if (header < 0)
        return keys;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        // A key that occurs twice is listed twice, although lookups find only its first line.
        if (m_lines[i].kind == Line::Key)
            keys.append(m_lines[i].name);
    }
    return keys;
}

QStringList IniFile::readSections() const
{
    QStringList names;
    for (const Line &l : m_lines) {
        if (l.kind != Line::Section)
            continue;
        bool seen = false;
        // Names differing only in case count as one section, listed in the spelling that comes
        // first.
        for (const QString &n : std::as_const(names))
            seen = seen || sameName(n, l.name);
        if (!seen)
            names.append(l.name);
    }
    return names;
}

QStringList IniFile::readSectionValues(const QString &section) const
{
    QStringList lines;
    for (const QString &k : readSection(section))
        lines.append(k + QLatin1Char('=') + readString(section, k));
    return lines;
}

void IniFile::eraseSection(const QString &section)
{
    const int header = findSection(section);
    if (header < 0)
        return;
    // Takes the comments and blank lines up to the next header along. If the name occurs again
    // further down, lookups land in that block from now on.
    m_lines.remove(header, sectionEnd(header) - header);
    dropIndex();
    m_modified = true;
}

void IniFile::deleteKey(const QString &section, const QString &key)
{
    const int i = findKey(section, key);
    if (i < 0)
        return;
    m_lines.removeAt(i);
    dropIndex();
    m_modified = true;
}

QString IniFile::numberedKey(const QString &prefix, int index)
{
    return prefix + QString::number(index);
}

QStringList IniFile::readNumberedList(const QString &section, const QString &prefix) const
{
    QStringList values;
    for (int i = 0;; ++i) {
        const QString v = readString(section, numberedKey(prefix, i));
        // A missing key and an empty one look alike here: with R0=a, R1 empty and R2=c, the list
        // is just "a".
        if (v.isEmpty())
            break;
        values.append(v);
    }
    return values;
}

bool IniFile::writeNumberedList(const QString &section, const QString &prefix,
                                const QStringList &values)
{
    bool ok = true;
    for (int i = 0; i < values.size(); ++i)
        ok = writeString(section, numberedKey(prefix, i), values.at(i)) && ok;
    return ok;
}

// Numbers that do not exist are passed over. Writing two values over a list of five leaves entries
// 2 to 4, which readNumberedList() would still return, so the old ones have to be deleted
// separately.
void IniFile::deleteNumberedKeys(const QString &section, const QString &prefix, int count)
{
    for (int i = 0; i < count; ++i)
        deleteKey(section, numberedKey(prefix, i));
}

QString IniFile::text() const
{
    QString out;
    for (const Line &l : m_lines) {
        out += l.raw;
        // Every line gets CR LF, also in a file that was loaded with LF alone or without a final
        // line end.
        out += QLatin1String("\r\n");
    }
    return out;
}

bool IniFile::updateFile()
{
    if (m_readError) {
        m_error = QStringLiteral("Not saving %1: it could not be read before").arg(m_fileName);
        return false;
    }
    const QString folder = QFileInfo(m_fileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        m_error = QStringLiteral("Cannot create the folder %1").arg(folder);
        return false;
    }
    // QSaveFile writes to a temporary file and renames it over the old one in commit(), so a
    // failure before that leaves the old file untouched.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(m_fileName, file.errorString());
        return false;
    }
    QByteArray bytes;
    if (m_bom)
        bytes = "\xEF\xBB\xBF";
    bytes += text().toUtf8();
    // commit() alone misses a short write (a full disk): the flush must succeed first.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(m_fileName, file.errorString());
        file.cancelWriting();
        return false;
    }
    // Cleared only after the commit, so a failed save still counts as unsaved changes.
    m_modified = false;
    return true;
}
