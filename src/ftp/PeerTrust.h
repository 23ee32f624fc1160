#pragma once

#include "FtpSession.h"

// The identities the user has trusted, one per host in a file of their kind
// (FtpTrustFiles): a line "host:port type base64-material" each, where type
// is "x509" for a certificate (material: DER) or the SSH key type (material:
// the key blob). The files are written whole, owner-only, and renamed into
// place; lines they do not understand (comments, other spellings) are kept.
namespace PeerTrust {

enum class Match { Trusted, Unknown, Changed };

// How what the server showed compares with what the file holds for hostKey.
Match check(const QString &path, const QString &hostKey, const QByteArray &type, const QByteArray &material);

// The type of the identity the file holds for hostKey ("ssh-ed25519", ...);
// empty when it holds none.
QByteArray trustedType(const QString &path, const QString &hostKey);

// Trusts the identity for its host, in place of any earlier one, in the file
// of its kind.
FtpResult remember(const FtpTrustFiles &files, const PeerIdentity &identity);

// Whether a file of host names (plainFtpHosts, tlsHosts) lists hostKey.
bool listed(const QString &path, const QString &hostKey);
// Adds hostKey to such a file, keeping every other line.
FtpResult addHost(const QString &path, const QString &hostKey);

// The type word a certificate is stored under.
inline QByteArray certificateType()
{
    return QByteArrayLiteral("x509");
}

} // namespace PeerTrust
