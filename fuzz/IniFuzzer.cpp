// Writes one key into arbitrary settings files through the two public INI
// functions and checks what the program relies on: the key reads back as
// written (for a value the file can hold), and nothing else in the file
// changes.
//
// The input is the whole file. Its first line, less a leading ';' (so seeds
// stay valid INI files) and the line end, says what to write, in UTF-8:
// "section|key|value", where "\n" and "\r" stand for LF and CR.

#include "Cp932.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kReadSize = 1024;

void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray trimmed(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(bytes[end - 1])) {
        --end;
    }
    return bytes.sliced(begin, end - begin).toByteArray();
}

// Text whose CP932 bytes decode to the same text, with no line break or NUL.
bool fitsOneLine(const QString &text, QByteArray *bytes = nullptr)
{
    bool ok = false;
    const QByteArray encoded = Cp932::encode(text, &ok);
    if (bytes) {
        *bytes = encoded;
    }
    return ok && Cp932::decode(encoded) == text && !encoded.contains('\r') && !encoded.contains('\n')
        && !encoded.contains('\0');
}

// A section or key name the file can hold: one line, non-empty, no blanks at
// the ends, not read as a comment or a section header, and without the
// character that ends it.
//
// The terminator counts only as a byte of its own: as the second byte of a
// double-byte character (as in "ゾ", 0x83 0x5D) it is part of the name.
bool holdsTerminator(const QByteArray &bytes, char terminator)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (Cp932::isLeadByte(static_cast<unsigned char>(bytes.at(i))) && i + 1 < bytes.size()) {
            ++i;
        } else if (bytes.at(i) == terminator) {
            return true;
        }
    }
    return false;
}

bool isName(const QString &name, char terminator)
{
    QByteArray bytes;
    return fitsOneLine(name, &bytes) && !bytes.isEmpty() && trimmed(bytes) == bytes && bytes.front() != ';'
        && bytes.front() != '[' && !holdsTerminator(bytes, terminator);
}

// A value that reads back unchanged: no blanks at the ends (they are
// trimmed), not wrapped in a pair of quotes (they are stripped), and short
// enough for the read buffer.
bool isValue(const QString &value)
{
    QByteArray bytes;
    if (!fitsOneLine(value, &bytes) || trimmed(bytes) != bytes || bytes.size() >= kReadSize) {
        return false;
    }
    const bool quoted
        = bytes.size() >= 2 && (bytes.front() == '"' || bytes.front() == '\'') && bytes.back() == bytes.front();
    return !quoted;
}

QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (bytes.endsWith('\n') || bytes.isEmpty()) {
        lines.removeLast();
    }
    for (QByteArray &line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    return lines;
}

// True when before, less at most one line (the key's own), appears in after
// in the same order.
bool keepsOtherLines(const QList<QByteArray> &before, const QList<QByteArray> &after)
{
    const qsizetype n = before.size();
    // ends[i]: where in after the earliest match of before[0, i) ends;
    // starts[i]: where the latest match of before[i, n) starts; -1 for none.
    QList<qsizetype> ends(n + 1, -1);
    ends[0] = 0;
    for (qsizetype i = 0, j = 0; i < n; ++i) {
        while (j < after.size() && after[j] != before[i]) {
            ++j;
        }
        if (j == after.size()) {
            break;
        }
        ends[i + 1] = ++j;
    }
    QList<qsizetype> starts(n + 1, -1);
    starts[n] = after.size();
    for (qsizetype i = n - 1, j = after.size() - 1; i >= 0; --i) {
        while (j >= 0 && after[j] != before[i]) {
            --j;
        }
        if (j < 0) {
            break;
        }
        starts[i] = j--;
    }
    if (ends[n] >= 0) {
        return true;
    }
    for (qsizetype skip = 0; skip < n; ++skip) {
        if (ends[skip] >= 0 && starts[skip + 1] >= 0 && ends[skip] <= starts[skip + 1]) {
            return true;
        }
    }
    return false;
}

struct Key
{
    QString section;
    QString key;
};

// Sections and keys the file seems to hold, the first dozen (every probe reads
// the whole file).
QList<Key> keysOf(const QList<QByteArray> &lines)
{
    QList<Key> keys;
    QString section;
    bool inSection = false;
    for (const QByteArray &line : lines) {
        const QByteArray text = trimmed(line);
        if (text.startsWith('[')) {
            const qsizetype close = text.indexOf(']');
            section = Cp932::decode(text.mid(1, close < 0 ? -1 : close - 1));
            inSection = true;
        } else if (inSection && !text.startsWith(';') && text.contains('=')) {
            keys.append({ section, Cp932::decode(trimmed(text.left(text.indexOf('=')))) });
        }
        if (keys.size() >= 12) {
            break;
        }
    }
    return keys;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString iniPath()
{
    // In memory where there is such a place: the writer syncs every file.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/velfuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/velfuzz-XXXXXX"));
    require(dir.isValid(), "no temporary folder");
    return dir.filePath(QStringLiteral("fuzz.ini"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray original(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray operation = original.left(original.indexOf('\n'));
    if (operation.startsWith(';')) {
        operation.remove(0, 1);
    }
    if (operation.endsWith('\r')) {
        operation.chop(1);
    }
    operation.replace("\\n", "\n").replace("\\r", "\r");
    const QStringList parts = QString::fromUtf8(operation).split(u'|');
    const QString section = parts.value(0);
    const QString key = parts.value(1);
    const QString value = parts.size() > 2 ? QStringList(parts.mid(2)).join(u'|') : QString();

    const QString path = iniPath();
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(original) == original.size(),
                "cannot write the temporary file");
    }

    const bool validNames = isName(section, ']') && isName(key, '=');
    const QList<QByteArray> linesBefore = linesOf(original);
    QList<Key> others;
    QStringList valuesBefore;
    if (validNames) {
        for (const Key &other : keysOf(linesBefore)) {
            if (!(sameName(other.section, section) && sameName(other.key, key))) {
                others.append(other);
                valuesBefore.append(IniFile::readIniValue(other.section, other.key, kReadSize, path));
            }
        }
    }

    IniFile::writeIniValue(section, key, value, path);
    if (!validNames) {
        return 0; // only what the sanitizers see counts here
    }
    if (isValue(value)) {
        require(IniFile::readIniValue(section, key, kReadSize, path) == value, "key does not read back as written");
    }
    for (qsizetype i = 0; i < others.size(); ++i) {
        require(IniFile::readIniValue(others[i].section, others[i].key, kReadSize, path) == valuesBefore[i],
                "another key changed");
    }
    QFile file(path);
    require(file.open(QIODevice::ReadOnly), "file gone after writing");
    require(keepsOtherLines(linesBefore, linesOf(file.readAll())), "another line changed");
    return 0;
}
