#pragma once

#include "FtpSession.h"

#include <QByteArray>
#include <QString>
#include <functional>

// What the FTP and SFTP sessions share whatever library drives them: the
// names a session writes to, the folder arithmetic of sessions that keep the
// absolute remote folder themselves, the bytes an upload sends, and the words
// for the failures every transport can meet.
namespace TransferCommon {

// Failures told alike on every transport.
enum class Failure {
    HostNotFound,
    CannotConnect,
    LoginDenied,
    NoAnswer,
    FolderRefused,
    FileNotFound,
    FileNotStored,
    ConnectionLost,
};
QString failureText(Failure failure);

// A rename the server refused, and what the user can look into.
QString renameRefused();
// getFile's refusal of a file larger than its caller allows.
QString fileTooLarge();
// A listing refused for its size, so that a server that never ends it cannot
// take all memory.
QString listingTooLarge(const FtpListingLimits &limits);

// A name of one entry in the current folder: not ".", "..", nor anything
// that could reach elsewhere or break a command line.
bool isPlainName(const QByteArray &name);

// The absolute folder that name (or "..") leads to from the absolute folder
// cwd; empty when there is none.
QByteArray resolve(const QByteArray &cwd, const QByteArray &name);

// setCurrentDirectory of a session that keeps its folder itself: cwd becomes
// where name (or "..") leads once enter accepted that folder. Once stopped,
// ".." is taken without asking: every request names its folder in full.
FtpResult changeFolder(QByteArray &cwd, const QByteArray &name, bool aborted,
                       const std::function<FtpResult(const QByteArray &target)> &enter);

// The bytes putFile sends as remoteName, a name of the current folder
// (anything else is refused). Text goes with LF line ends: FTP's text mode
// turns each into CR LF on the wire and the server stores its own; SFTP has
// no text mode, so the file arrives with LF.
FtpResult uploadBytes(const QString &localPath, const QByteArray &remoteName, TransferType type, QByteArray &data);

// The host name as certificates, URLs and name lookups spell it: IDN names in
// their ASCII form.
QByteArray asciiHost(const QString &host);

} // namespace TransferCommon
