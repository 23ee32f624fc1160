/*
 * Reads and normalises where to connect, and renders server replies for display.
 * FtpEndpoint::parse turns the host field into host, port and security, and FtpEndpoint::problem
 * explains why a field was refused. key builds the host:port name the trust files use. Each of
 * them relies on canonicalIpv6, so that every spelling of one IPv6 address is recognised and keyed
 * alike.
 */
#include "FtpSession.h"

#include "FtpListing.h"

#include <QRegularExpression>
#include <QUrl>
#include <arpa/inet.h>

namespace {

// The canonical spelling of an IPv6 address (RFC 5952, as inet_ntop writes
// it); none for anything else.
std::optional<QString> canonicalIpv6(const QString &text)
{
    // The colon check turns away names and IPv4 addresses before inet_pton runs. inet_ntop writes
    // back the canonical form, so "2001:DB8:0:0::5" becomes "2001:db8::5".
    in6_addr address {};
    if (!text.contains(u':') || inet_pton(AF_INET6, text.toLatin1().constData(), &address) != 1) {
        return std::nullopt;
    }
    char out[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, &address, out, sizeof out)) {
        return std::nullopt;
    }
    return QString::fromLatin1(out);
}

} // namespace

QString FtpResult::replyText() const
{
    return FtpListing::displayName(reply);
}

std::optional<FtpEndpoint> FtpEndpoint::parse(const QString &hostField, FtpSecurity chosen)
{
    // [scheme://]host[:port][/]; a bracketed IPv6 address may carry a port too.
    static const QRegularExpression form(
        QStringLiteral("^(?:([A-Za-z]+)://)?(\\[[^\\]/@ ]+\\]|[^:/@ \\[\\]]+)(?::(\\d{1,5}))?(/?)$"));
    FtpEndpoint endpoint;
    endpoint.security = chosen;
    // A bare IPv6 address is that address on the default port.
    if (canonicalIpv6(hostField.trimmed())) {
        endpoint.host = hostField.trimmed();
        return endpoint;
    }
    const QRegularExpressionMatch match = form.match(hostField.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QString scheme = match.captured(1).toLower();
    if (!match.captured(4).isEmpty() && scheme.isEmpty()) {
        return std::nullopt; // "host/" is a path, not a host
    }
    if (scheme == u"sftp") {
        endpoint.security = FtpSecurity::Sftp;
    } else if (scheme == u"ftps") {
        endpoint.security = FtpSecurity::FtpsImplicit;
    } else if (scheme == u"ftp") {
        if (chosen == FtpSecurity::FtpsImplicit || chosen == FtpSecurity::Sftp) {
            endpoint.security = FtpSecurity::FtpsIfOffered;
        }
    } else if (!scheme.isEmpty()) {
        return std::nullopt;
    }
    endpoint.host = match.captured(2);
    if (endpoint.host.startsWith(u'[')) {
        // The brackets come off, and what they held must be a valid IPv6 address, so "[example]"
        // is refused.
        endpoint.host = endpoint.host.mid(1, endpoint.host.size() - 2);
        if (!canonicalIpv6(endpoint.host)) {
            return std::nullopt;
        }
    }
    if (!match.captured(3).isEmpty()) {
        endpoint.port = match.captured(3).toInt();
        // The pattern takes up to five digits, so "0" and "99999" match it and are refused here.
        if (endpoint.port <= 0 || endpoint.port > 65535) {
            return std::nullopt;
        }
    }
    return endpoint;
}

QString FtpEndpoint::problem(const QString &hostField)
{
    const QString field = hostField.trimmed();
    static const QRegularExpression port(QStringLiteral(":(\\d*)/?$"));
    const QRegularExpressionMatch portMatch = port.match(field);
    const int bracket = int(field.indexOf(u'['));
    // The first failing check decides the message, in this order: brackets, then colons, then the
    // port, then a general message.
    if (bracket >= 0 || field.indexOf(u']') >= 0) {
        const qsizetype close = field.indexOf(u']');
        if (bracket < 0 || close < bracket || !canonicalIpv6(field.mid(bracket + 1, close - bracket - 1))) {
            return QStringLiteral("サーバー名の[ ]が正しくありません。IPv6アドレスは[ ]で囲み、"
                                  "ポート番号はその後に書いてください（例：[2001:db8::5]:21）。");
        }
    }
    if (field.count(u':') - (field.contains(QStringLiteral("://")) ? 1 : 0) > 1 && bracket < 0) {
        return QStringLiteral("サーバー名が正しくありません。IPv6アドレスにポート番号を付けるときは、"
                              "アドレスを[ ]で囲んでください（例：[2001:db8::5]:21）。");
    }
    if (portMatch.hasMatch()) {
        const QString digits = portMatch.captured(1);
        // A field ending in ":", or with a port of 0 or above 65535, gets the port message.
        // "host:abc" does not match the pattern and falls through to the general message.
        if (digits.isEmpty() || digits.size() > 5 || digits.toInt() < 1 || digits.toInt() > 65535) {
            return QStringLiteral("ポート番号が正しくありません。1～65535の数字で指定してください。");
        }
    }
    return QStringLiteral("サーバー名が正しくありません。");
}

int FtpEndpoint::effectivePort() const
{
    if (port != 0) {
        return port;
    }
    // An explicit port wins; otherwise implicit FTPS uses 990, SFTP uses 22 and every other FTP
    // kind uses 21.
    switch (security) {
    case FtpSecurity::FtpsImplicit:
        return 990;
    case FtpSecurity::Sftp:
        return 22;
    case FtpSecurity::FtpsIfOffered:
    case FtpSecurity::FtpsRequired:
    case FtpSecurity::PlainFtp:
        break;
    }
    return 21;
}

QString FtpEndpoint::key() const
{
    QString name = host;
    if (const std::optional<QString> address = canonicalIpv6(name)) {
        name = u'[' + *address + u']';
    } else {
        if (name.endsWith(u'.')) {
            name.chop(1);
        }
        // When toAce gives nothing, the name is kept as typed; either way it is lowercased.
        // Example: "Example.COM." with port 0 and plain FTP gives "example.com:21".
        const QString ascii = QString::fromLatin1(QUrl::toAce(name));
        name = (ascii.isEmpty() ? name : ascii).toLower();
    }
    return name + u':' + QString::number(effectivePort());
}
