#include "IniFile.h"

#include "Cp932.h"
#include "OwnerOnlyFile.h"

#include <QDir>
#include <QFile>
#include <optional>
#include <vector>

namespace {

// Strips spaces, and with tabsToo also tabs, from both ends. Neither can be the
// second byte of a CP932 character, so a byte-wise strip is safe.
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

bool isTrailByte(unsigned char b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Index of the first byte c that stands as a character of its own. 0x5D (']')
// is also the second byte of many kanji (余 is 0x97 0x5D), so the scan steps
// over every lead byte with a byte after it that can follow one.
qsizetype indexOfCharacter(const QByteArray &bytes, char c, qsizetype from = 0)
{
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (bytes.at(i) == c) {
            return i;
        }
        if (Cp932::isLeadByte(static_cast<unsigned char>(bytes.at(i))) && i + 1 < bytes.size()
            && isTrailByte(static_cast<unsigned char>(bytes.at(i + 1)))) {
            ++i;
        }
    }
    return -1;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<QByteArray> sectionName(const QByteArray &text)
{
    const QByteArray trimmed = trimBlanks(text);
    if (!trimmed.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype close = indexOfCharacter(trimmed, ']', 1);
    return trimmed.mid(1, close < 0 ? -1 : close - 1);
}

bool isComment(const QByteArray &text)
{
    return trimBlanks(text).startsWith(';');
}

QString shownPath(const QString &file)
{
    return QDir::toNativeSeparators(file);
}

} // namespace

namespace IniFile {

IniDocument::IniDocument(const QByteArray &bytes)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0) {
            m_lines.push_back({ bytes.mid(start), {} });
            break;
        }
        qsizetype end = lf;
        if (end > start && bytes.at(end - 1) == '\r') {
            --end;
        }
        m_lines.push_back({ bytes.mid(start, end - start), bytes.mid(end, lf + 1 - end) });
        start = lf + 1;
    }
}

IniResult IniDocument::load(const QString &file, IniDocument &document)
{
    document = IniDocument();
    if (!QFile::exists(file)) {
        return IniResult::success();
    }
    // A file that is there but cannot be read is not replaced: its other
    // sections and lines would be lost.
    QFile in(file);
    const QByteArray bytes = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    if (in.error() != QFileDevice::NoError) {
        return IniResult::failure(QStringLiteral("設定ファイル「%1」を読み込めないため、保存できませんでした。\r\n%2")
                                      .arg(shownPath(file), in.errorString()),
                                  in.errorString());
    }
    document = IniDocument(bytes);
    return IniResult::success();
}

qsizetype IniDocument::findSection(const QString &section) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines[i].text);
        if (name && sameName(*name, section)) {
            return static_cast<qsizetype>(i);
        }
    }
    return -1;
}

// One past the last line of the section whose header is at index header.
qsizetype IniDocument::sectionEnd(qsizetype header) const
{
    auto i = static_cast<size_t>(header) + 1;
    while (i < m_lines.size() && !sectionName(m_lines[i].text)) {
        ++i;
    }
    return static_cast<qsizetype>(i);
}

qsizetype IniDocument::findKey(qsizetype from, qsizetype to, const QString &key) const
{
    for (qsizetype i = from; i < to; ++i) {
        const QByteArray &text = m_lines[static_cast<size_t>(i)].text;
        // '=' is never the second byte of a CP932 character.
        const qsizetype eq = text.indexOf('=');
        if (eq >= 0 && !isComment(text) && sameName(text.left(eq), key)) {
            return i;
        }
    }
    return -1;
}

QString IniDocument::value(const QString &section, const QString &key, int size) const
{
    if (size <= 0) {
        return {};
    }
    const qsizetype header = findSection(section);
    if (header < 0) {
        return {};
    }
    const qsizetype keyLine = findKey(header + 1, sectionEnd(header), key);
    if (keyLine < 0) {
        return {};
    }
    const QByteArray &text = m_lines[static_cast<size_t>(keyLine)].text;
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

bool IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    for (const QString *text : { &section, &key, &value }) {
        if (text->contains(u'\r') || text->contains(u'\n')) {
            return false;
        }
    }
    const QByteArray entry = Cp932::encode(key) + '=' + Cp932::encode(value);
    const qsizetype header = findSection(section);
    if (header < 0) {
        if (!m_lines.empty() && m_lines.back().eol.isEmpty()) {
            m_lines.back().eol = "\r\n";
        }
        m_lines.push_back({ '[' + Cp932::encode(section) + ']', "\r\n" });
        m_lines.push_back({ entry, "\r\n" });
        return true;
    }
    const qsizetype end = sectionEnd(header);
    const qsizetype keyLine = findKey(header + 1, end, key);
    if (keyLine >= 0) {
        m_lines[static_cast<size_t>(keyLine)].text = entry;
        return true;
    }
    // A new key goes after the last non-blank line of its section.
    qsizetype last = end - 1;
    while (last > header && trimBlanks(m_lines[static_cast<size_t>(last)].text).isEmpty()) {
        --last;
    }
    Line &previous = m_lines[static_cast<size_t>(last)];
    if (previous.eol.isEmpty()) {
        previous.eol = "\r\n";
    }
    m_lines.insert(m_lines.begin() + last + 1, Line { entry, "\r\n" });
    return true;
}

QByteArray IniDocument::bytes() const
{
    QByteArray bytes;
    for (const Line &line : m_lines) {
        bytes += line.text;
        bytes += line.eol;
    }
    return bytes;
}

IniResult IniDocument::save(const QString &file) const
{
    const QByteArray content = bytes();
    // The file holds a password, so owner only.
    const QString reason = OwnerOnlyFile::replace(file, content);
    if (!reason.isEmpty()) {
        return IniResult::failure(
            QStringLiteral("設定ファイル「%1」に保存できませんでした。\r\n%2").arg(shownPath(file), reason), reason);
    }
    return IniResult::success();
}

QString readIniValue(const QString &section, const QString &key, int size, const QString &file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? IniDocument(in.readAll()).value(section, key, size) : QString();
}

void writeIniValue(const QString &section, const QString &key, const QString &value, const QString &file)
{
    IniDocument document;
    if (!IniDocument::load(file, document).ok) {
        return;
    }
    if (document.setValue(section, key, value)) {
        document.save(file);
    }
}

} // namespace IniFile
