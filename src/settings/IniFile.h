#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// INI files with the semantics of the Windows profile functions the settings
// format comes from: names matched without regard to case, values trimmed and
// unquoted on reading, updates in place that leave every other line alone.
// Files are CP932 with CR LF.
namespace IniFile {

struct IniResult
{
    bool ok = false;
    QString message; // for the user: names the file and the reason
    QString detail; // the system's reason, raw

    static IniResult success() { return { true, {}, {} }; }
    static IniResult failure(QString message, QString detail = {})
    {
        return { false, std::move(message), std::move(detail) };
    }
};

// One INI file in memory as its lines, each with its own line end, so that
// many values can be stored with a single write and every untouched byte
// comes out as it went in.
class IniDocument
{
public:
    IniDocument() = default;
    explicit IniDocument(const QByteArray &bytes);

    // The document of the file; a missing file gives an empty document, a
    // file that exists but cannot be read a failure.
    static IniResult load(const QString &file, IniDocument &document);

    // As readIniValue, on this document.
    QString value(const QString &section, const QString &key, int size) const;
    bool hasSection(const QString &section) const { return findSection(section) >= 0; }
    // As writeIniValue, in memory. Text CP932 cannot hold becomes '?'. A name
    // or value with a line break is refused (false, nothing changed): its
    // second line would be read as another key or section.
    bool setValue(const QString &section, const QString &key, const QString &value);

    QByteArray bytes() const;
    // Replaces the file with the document in one step: written beside it,
    // flushed and renamed over it, readable by its owner only.
    IniResult save(const QString &file) const;

private:
    struct Line
    {
        QByteArray text;
        QByteArray eol;
    };

    qsizetype findSection(const QString &section) const;
    qsizetype sectionEnd(qsizetype header) const;
    qsizetype findKey(qsizetype from, qsizetype to, const QString &key) const;

    std::vector<Line> m_lines;
};

// The value of key in section, or empty text when the file, the section or the
// key is missing. size is the read buffer in bytes: at most size - 1 bytes of
// the value remain. Never reports an error.
QString readIniValue(const QString &section, const QString &key, int size, const QString &file);

// Stores key=value in section, creating the key, the section or the file as
// needed. The file is replaced atomically and is readable by its owner only.
// A failure is ignored.
void writeIniValue(const QString &section, const QString &key, const QString &value, const QString &file);

} // namespace IniFile
