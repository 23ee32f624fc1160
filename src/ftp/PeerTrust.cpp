#include "PeerTrust.h"

#include "OwnerOnlyFile.h"

#include <QFile>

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

QList<QByteArray> readLines(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A trust file is a few lines; anything far bigger is not ours.
    return in.read(4 * 1024 * 1024).split('\n');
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
    QByteArray content;
    for (const QByteArray &text : readLines(path)) {
        const std::optional<Line> line = parseLine(text);
        if (line && line->host != host) {
            content += text.trimmed() + '\n';
        }
    }
    content += host + ' ' + type + ' ' + identity.material.toBase64() + '\n';
    const QString error = OwnerOnlyFile::replace(path, content);
    if (!error.isEmpty()) {
        return FtpResult::failure(QStringLiteral("「%1」に記録できませんでした。\r\n%2").arg(path, error));
    }
    return FtpResult::success();
}

} // namespace PeerTrust
