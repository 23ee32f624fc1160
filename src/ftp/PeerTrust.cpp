#include "PeerTrust.h"

#include "OwnerOnlyFile.h"

#include <QFile>
#include <algorithm>

namespace PeerTrust {

namespace {

struct Line
{
    QByteArray host;
    QByteArray type;
    QByteArray material;
};

std::optional<Line> parseLine(const QByteArray &text)
{
    const QList<QByteArray> words = text.trimmed().split(' ');
    if (words.size() != 3 || words.at(0).startsWith('#')) {
        return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(words.at(2), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return Line { words.at(0), words.at(1), *decoded };
}

// A trust file is a few lines; anything far bigger is not ours.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

// The lines of path; none when it does not exist. tooLarge is set for a file
// that will not be read (rather than read in part).
QList<QByteArray> readLines(const QString &path, bool *tooLarge = nullptr)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    if (in.size() > kMaxFileSize) {
        if (tooLarge) {
            *tooLarge = true;
        }
        return {};
    }
    QList<QByteArray> lines = in.readAll().split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

FtpResult tooLargeToRead(const QString &path)
{
    return FtpResult::failure(QStringLiteral("「%1」が大きすぎて読めないため、記録できませんでした。").arg(path));
}

FtpResult write(const QString &path, const QByteArray &content)
{
    const QString error = OwnerOnlyFile::replace(path, content);
    if (!error.isEmpty()) {
        return FtpResult::failure(QStringLiteral("「%1」に記録できませんでした。\r\n%2").arg(path, error));
    }
    return FtpResult::success();
}

} // namespace

Match check(const QString &path, const QString &hostKey, const QByteArray &type, const QByteArray &material)
{
    const QByteArray host = hostKey.toUtf8();
    for (const QByteArray &text : readLines(path)) {
        const std::optional<Line> line = parseLine(text);
        if (line && line->host == host) {
            return line->type == type && line->material == material ? Match::Trusted : Match::Changed;
        }
    }
    return Match::Unknown;
}

QByteArray trustedType(const QString &path, const QString &hostKey)
{
    const QByteArray host = hostKey.toUtf8();
    for (const QByteArray &text : readLines(path)) {
        const std::optional<Line> line = parseLine(text);
        if (line && line->host == host) {
            return line->type;
        }
    }
    return {};
}

FtpResult remember(const FtpTrustFiles &files, const PeerIdentity &identity)
{
    const bool certificate = identity.kind == PeerIdentity::Kind::Certificate;
    const QString path = certificate ? files.certificates : files.knownHosts;
    const QByteArray type = certificate ? certificateType() : identity.keyType.toUtf8();
    const QByteArray host = identity.hostKey.toUtf8();
    if (path.isEmpty() || host.isEmpty() || host.contains(' ') || type.isEmpty() || type.contains(' ')
        || identity.material.isEmpty()) {
        return FtpResult::failure(QStringLiteral("信頼する相手を記録できません。"));
    }
    bool tooLarge = false;
    const QList<QByteArray> lines = readLines(path, &tooLarge);
    if (tooLarge) {
        return tooLargeToRead(path);
    }
    QByteArray content;
    for (const QByteArray &text : lines) {
        const std::optional<Line> line = parseLine(text);
        if (!line || line->host != host) {
            content += text + '\n';
        }
    }
    content += host + ' ' + type + ' ' + identity.material.toBase64() + '\n';
    return write(path, content);
}

bool listed(const QString &path, const QString &hostKey)
{
    const QByteArray host = hostKey.toUtf8();
    const QList<QByteArray> lines = readLines(path);
    return std::any_of(lines.begin(), lines.end(), [&host](const QByteArray &line) { return line.trimmed() == host; });
}

FtpResult addHost(const QString &path, const QString &hostKey)
{
    const QByteArray host = hostKey.toUtf8();
    if (path.isEmpty() || host.isEmpty() || host.contains(' ') || host.contains('\n')) {
        return FtpResult::failure(QStringLiteral("信頼する相手を記録できません。"));
    }
    bool tooLarge = false;
    QList<QByteArray> lines = readLines(path, &tooLarge);
    if (tooLarge) {
        return tooLargeToRead(path);
    }
    if (std::any_of(lines.begin(), lines.end(), [&host](const QByteArray &line) { return line.trimmed() == host; })) {
        return FtpResult::success();
    }
    lines << host;
    return write(path, lines.join('\n') + '\n');
}

} // namespace PeerTrust
