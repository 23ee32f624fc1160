#include "FtpSession.h"

#include "FtpListing.h"

#include <QRegularExpression>

QString FtpResult::replyText() const
{
    return FtpListing::displayName(reply);
}

std::optional<FtpEndpoint> FtpEndpoint::parse(const QString &hostField, FtpSecurity chosen)
{
    // [scheme://]host[:port][/]; a bracketed IPv6 address may carry a port too.
    static const QRegularExpression form(
        QStringLiteral("^(?:([A-Za-z]+)://)?(\\[[^\\]/@ ]+\\]|[^:/@ \\[\\]]+)(?::(\\d{1,5}))?(/?)$"));
    const QRegularExpressionMatch match = form.match(hostField.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    FtpEndpoint endpoint;
    endpoint.security = chosen;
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
        endpoint.host = endpoint.host.mid(1, endpoint.host.size() - 2);
    }
    if (!match.captured(3).isEmpty()) {
        endpoint.port = match.captured(3).toInt();
        if (endpoint.port <= 0 || endpoint.port > 65535) {
            return std::nullopt;
        }
    }
    return endpoint;
}

int FtpEndpoint::effectivePort() const
{
    if (port != 0) {
        return port;
    }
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
    const QString name = host.contains(u':') ? u'[' + host + u']' : host.toLower();
    return name + u':' + QString::number(effectivePort());
}
