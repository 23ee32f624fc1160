#include "IniFile.h"

#include "Cp932.h"

#include <QFile>
#include <QSaveFile>
#include <optional>
#include <vector>

namespace {

struct Line
{
    QByteArray text;
    QByteArray eol;
};

std::vector<Line> splitLines(const QByteArray &bytes)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0) {
            lines.push_back({ bytes.mid(start), {} });
            break;
        }
        qsizetype end = lf;
        if (end > start && bytes.at(end - 1) == '\r') {
            --end;
        }
        lines.push_back({ bytes.mid(start, end - start), bytes.mid(end, lf + 1 - end) });
        start = lf + 1;
    }
    return lines;
}

// Strips spaces, and with tabsToo also tabs, from both ends.
QByteArray trimBytes(const QByteArray &bytes, bool tabsToo = true)
{
    const auto strip = [tabsToo](char c) { return c == ' ' || (tabsToo && c == '\t'); };
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && strip(bytes.at(begin))) {
        ++begin;
    }
    while (end > begin && strip(bytes.at(end - 1))) {
        --end;
    }
    return bytes.mid(begin, end - begin);
}

QByteArray trimBlanks(const QByteArray &bytes)
{
    return trimBytes(bytes);
}

bool sameName(const QByteArray &bytes, const QString &name)
{
    return Cp932::decode(trimBlanks(bytes)).compare(name, Qt::CaseInsensitive) == 0;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<QByteArray> sectionName(const QByteArray &text)
{
    const QByteArray trimmed = trimBlanks(text);
    if (!trimmed.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(']');
    return trimmed.mid(1, close < 0 ? -1 : close - 1);
}

bool isComment(const QByteArray &text)
{
    const QByteArray trimmed = trimBlanks(text);
    return trimmed.startsWith(';');
}

// Index of the header line of the section, or -1.
qsizetype findSection(const std::vector<Line> &lines, const QString &section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i].text);
        if (name && sameName(*name, section)) {
            return static_cast<qsizetype>(i);
        }
    }
    return -1;
}

// One past the last line of the section whose header is at index header.
qsizetype sectionEnd(const std::vector<Line> &lines, qsizetype header)
{
    auto i = static_cast<size_t>(header) + 1;
    while (i < lines.size() && !sectionName(lines[i].text)) {
        ++i;
    }
    return static_cast<qsizetype>(i);
}

// Index of the key's line in [from, to), or -1.
qsizetype findKey(const std::vector<Line> &lines, qsizetype from, qsizetype to, const QString &key)
{
    for (qsizetype i = from; i < to; ++i) {
        const QByteArray &text = lines[static_cast<size_t>(i)].text;
        const qsizetype eq = text.indexOf('=');
        if (eq >= 0 && !isComment(text) && sameName(text.left(eq), key)) {
            return i;
        }
    }
    return -1;
}

QByteArray readFile(const QString &path, bool *ok = nullptr)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok) {
        *ok = opened;
    }
    return opened ? file.readAll() : QByteArray();
}

} // namespace

namespace IniFile {

QString readIniValue(const QString &section, const QString &key, int size, const QString &file)
{
    if (size <= 0) {
        return {};
    }
    const std::vector<Line> lines = splitLines(readFile(file));
    const qsizetype header = findSection(lines, section);
    if (header < 0) {
        return {};
    }
    const qsizetype keyLine = findKey(lines, header + 1, sectionEnd(lines, header), key);
    if (keyLine < 0) {
        return {};
    }
    const QByteArray &text = lines[static_cast<size_t>(keyLine)].text;
    QByteArray value = trimBlanks(text.mid(text.indexOf('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    value = Cp932::truncated(value, size - 1);
    const qsizetype nul = value.indexOf('\0');
    if (nul >= 0) {
        value.truncate(nul);
    }
    return Cp932::decode(trimBytes(value, false));
}

void writeIniValue(const QString &section, const QString &key, const QString &value, const QString &file)
{
    std::vector<Line> lines = splitLines(readFile(file));
    const QByteArray entry = Cp932::encode(key) + '=' + Cp932::encode(value);
    const qsizetype header = findSection(lines, section);
    if (header < 0) {
        if (!lines.empty() && lines.back().eol.isEmpty()) {
            lines.back().eol = "\r\n";
        }
        lines.push_back({ '[' + Cp932::encode(section) + ']', "\r\n" });
        lines.push_back({ entry, "\r\n" });
    } else {
        const qsizetype end = sectionEnd(lines, header);
        const qsizetype keyLine = findKey(lines, header + 1, end, key);
        if (keyLine >= 0) {
            lines[static_cast<size_t>(keyLine)].text = entry;
        } else {
            // A new key goes after the last non-blank line of its section.
            qsizetype last = end - 1;
            while (last > header && trimBlanks(lines[static_cast<size_t>(last)].text).isEmpty()) {
                --last;
            }
            Line &previous = lines[static_cast<size_t>(last)];
            if (previous.eol.isEmpty()) {
                previous.eol = "\r\n";
            }
            lines.insert(lines.begin() + last + 1, Line { entry, "\r\n" });
        }
    }

    QByteArray bytes;
    for (const Line &line : lines) {
        bytes += line.text;
        bytes += line.eol;
    }
    // Written beside the target and renamed over it, so that a failed write
    // never leaves a torn file; the file holds a password, so owner only.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) {
        return;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

} // namespace IniFile
