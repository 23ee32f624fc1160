#pragma once

#include "CounterTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

// The transfer operations the program needs, over FTP, FTPS or SFTP: a client
// (FtpClient) holds what its sessions share (the cancel flag, the trusted
// identities, a key file) and logs in; a session (FtpSession) works in one
// remote folder at a time. Every call returns a small result and nothing
// throws.

// How long a transfer waits on the server.
struct FtpTimeouts
{
    long connectSeconds = 10;
    long responseSeconds = 20;
    long stallSeconds = 30; // below 1 byte a second for this long ends a transfer
    long operationSeconds = 120; // no one operation takes longer, however it trickles
    // A rename or removal once the user stopped the run (see
    // FtpSession::renameFile): short, as the user waits for it.
    long repairSeconds = 5;
};

// What one listing may hold before it is refused: a server that never ends
// its listing must not take all memory.
struct FtpListingLimits
{
    qsizetype maxBytes = 64 * 1024 * 1024;
    qsizetype maxEntries = 1000000;
};

// An identity a server showed that nothing yet vouches for: a TLS
// certificate the system's store does not verify, or an SSH host key not in
// the program's known hosts. The user's word decides; see FtpTrustFiles.
struct PeerIdentity
{
    enum class Kind { Certificate, HostKey };
    // New: never trusted for this host. Changed: the host had another one.
    enum class Status { New, Changed };

    Kind kind = Kind::Certificate;
    Status status = Status::New;
    QString hostKey; // "host:port", as the trust files name the server
    QString fingerprint; // SHA-256 of the certificate (DER) or of the key blob
    QString subject; // certificates: subject, issuer, validity, why it failed
    QString issuer;
    QString validFrom;
    QString validTo;
    QString problem;
    QString keyType; // host keys: "ssh-ed25519", ...
    QByteArray material; // what is stored once trusted (DER certificate, key blob)
};

// Why a connection in the default mode (FTPS when offered) stopped before
// anything went in the clear: the user decides (FtpEndpoint::clearTextAllowed).
struct ClearTextRisk
{
    enum class Kind {
        NoTls, // the server refused AUTH TLS: nothing of the login went out
        TlsLost, // a host that was used over TLS refused it this time
        DataInTheClear, // logged in over TLS, but PROT P was refused
    };
    Kind kind = Kind::NoTls;
    QString hostKey; // "host:port", as the trust files name the server
};

struct FtpResult
{
    bool ok = false;
    QString message; // fit for the user; never holds the password
    QByteArray reply; // the server's last reply, raw
    bool cancelled = false; // ended because the user stopped it, not by a fault
    // Set when a connection failed only because the server's identity needs
    // the user's word (see PeerIdentity).
    std::optional<PeerIdentity> unverifiedPeer;
    // Set when a connection stopped only because it would go on in the clear.
    std::optional<ClearTextRisk> clearTextRisk;

    static FtpResult success(QByteArray reply = {}) { return { true, {}, std::move(reply), false, {}, {} }; }
    static FtpResult failure(QString message, QByteArray reply = {})
    {
        return { false, std::move(message), std::move(reply), false, {}, {} };
    }
    static FtpResult cancelledByUser() { return { false, QStringLiteral("中止しました。"), {}, true, {}, {} }; }

    // The reply for the user's eyes, decoded as file names are (UTF-8,
    // otherwise CP932).
    QString replyText() const;
};

struct FtpEntry
{
    // Other: a link, a device, or a line the listing could not tell.
    enum class Kind { Other, Folder, File };

    QByteArray rawName; // the name as the server sent it
    QString name; // for display
    Kind kind = Kind::Other;
    QByteArray permissions; // "rw-r--r--" from a Unix listing; empty when the listing has none

    // Known to be writable by everyone (the web server's user too).
    bool worldWritable() const { return permissions.size() == 9 && permissions.at(7) == 'w'; }
};

enum class TransferType { Ascii, Binary };

// What protects a session once logged in.
enum class FtpProtection { None, Tls, Ssh };

// Where to connect. The host field takes "host", "host:port" (an IPv6
// address in brackets; a bare one means its default port), or a URL "ftp://", "ftps://" or "sftp://host[:port]"
// with at most a closing "/". Without a scheme the chosen security holds; a
// URL's scheme chooses it: sftp:// SFTP, ftps:// implicit TLS, ftp:// the
// chosen FTP kind when that is explicit TLS or plain FTP, otherwise explicit
// TLS when offered.
struct FtpEndpoint
{
    QString host; // a name or an address; an IPv6 address without brackets
    int port = 0; // 0: the security's own (21, 990 or 22)
    FtpSecurity security = FtpSecurity::FtpsIfOffered;
    // FTPS when offered: the user said yes to plain FTP (or to data in the
    // clear) for this connection; see ClearTextRisk.
    bool clearTextAllowed = false;

    static std::optional<FtpEndpoint> parse(const QString &hostField, FtpSecurity chosen);
    // For a field parse refuses: what is wrong with it, in one message.
    static QString problem(const QString &hostField);
    int effectivePort() const;
    // "host:port" ("[::1]:21" for IPv6), the name the trust files use, with
    // the host in one spelling: lower case, no trailing dot, IDN names in
    // their ASCII form, IPv6 addresses in their canonical form.
    QString key() const;
};

// The files of the identities the user has trusted, beside the settings:
// the certificate trusted for each host, and SSH host keys.
struct FtpTrustFiles
{
    QString certificates {};
    QString knownHosts {};
    // FTP servers (host:port, one a line) where the user allowed plain FTP
    // without asking again, and those once used over TLS, which must keep
    // using it.
    QString plainFtpHosts {};
    QString tlsHosts {};
    // FTPS servers that refused TLS 1.2 and took TLS 1.3: asked with TLS 1.3
    // allowed from the first handshake on.
    QString tls13Hosts {};
};

class FtpSession
{
public:
    virtual ~FtpSession() = default;

    // Every entry of the remote current folder; "." and ".." are left out.
    virtual FtpResult findFiles(QList<FtpEntry> &entries) = 0;
    // The same with the names that begin with a dot, which many FTP servers
    // leave out of a plain listing ("LIST -a" on FTP). Some servers take the
    // option for a name: never conclude from this one that a file is missing.
    virtual FtpResult findAllFiles(QList<FtpEntry> &entries) { return findFiles(entries); }
    virtual FtpResult currentDirectory(QString &directory) = 0;
    // A name in the current folder, or "..". Once stopped (see
    // FtpClient::setAbortFlag), ".." is taken on trust without asking the
    // server, so that a stopped run can still go back the way it came.
    virtual FtpResult setCurrentDirectory(const QByteArray &name) = 0;
    virtual FtpResult createDirectory(const QByteArray &name) = 0;
    // Stores the local file under remoteName in the current folder. Ascii
    // makes its CR LF line ends LF first: FTP's text mode puts CR LF on the
    // wire, SFTP sends them as LF.
    virtual FtpResult putFile(const QString &localPath, const QByteArray &remoteName, TransferType type) = 0;
    // Reads remoteName of the current folder, as bytes (binary transfer);
    // fails rather than read more than maxBytes, and then data holds the
    // file's first maxBytes bytes.
    virtual FtpResult getFile(const QByteArray &remoteName, QByteArray &data, qsizetype maxBytes) = 0;
    // The size of remoteName in the current folder (on FTP, SIZE in binary
    // mode); fails for a missing file and for a folder.
    virtual FtpResult fileSize(const QByteArray &remoteName, qint64 &size) = 0;
    // Sends a raw command in the current folder and waits for its reply;
    // ok when the server answered with a 2xx code. SFTP has no raw commands:
    // there it always fails.
    virtual FtpResult command(const QByteArray &commandText) = 0;
    // Sets the permission bits of remoteName in the current folder ("SITE
    // CHMOD" on FTP, chmod on SFTP); mode as in chmod, e.g. 0666.
    virtual FtpResult changeMode(const QByteArray &remoteName, int mode) = 0;
    // Renames from to to, both names of the current folder (RNFR/RNTO on
    // FTP; on SFTP posix-rename@openssh.com where the server offers it, else
    // SFTP's rename). Whether a file named to is replaced is the server's:
    // many do, some refuse (IIS's RNTO, SFTP without posix-rename), and then
    // both files stay as they were.
    // Renaming and removing are what a stopped run needs to leave the folder
    // whole: once stopped (see FtpClient::setAbortFlag), both still reach the
    // server, each within FtpTimeouts::repairSeconds.
    virtual FtpResult renameFile(const QByteArray &from, const QByteArray &to) = 0;
    // Deletes remoteName of the current folder (DELE on FTP, rm on SFTP).
    virtual FtpResult removeFile(const QByteArray &remoteName) = 0;
    // Deletes the empty folder remoteName of the current folder (RMD on
    // FTP, rmdir on SFTP); servers refuse a folder that holds anything.
    virtual FtpResult removeDirectory(const QByteArray &remoteName) = 0;
    virtual FtpProtection protection() const = 0;
};

class FtpClient
{
public:
    virtual ~FtpClient() = default;

    // A flag watched during every operation of this client and of the
    // sessions it opens, the log-in included: while it is set, the operation under way
    // ends within a fraction of a second and every call that would reach the
    // server fails at once, with a result marked cancelled (".." excepted, see
    // setCurrentDirectory, renameFile and removeFile). The flag must outlive
    // the client and its sessions.
    virtual void setAbortFlag(const std::atomic<bool> *abort) = 0;
    // Where the identities the user trusted are kept; without them only
    // what the system vouches for is accepted.
    virtual void setTrustFiles(const FtpTrustFiles &files) = 0;
    // SFTP: a private key file (OpenSSH or PEM; RSA, ed25519 or ECDSA)
    // offered before the password; the password also unlocks the key when it
    // has a passphrase, and is then not sent as a password. Empty for the
    // password alone (after the keys of the user's ssh-agent, if one runs).
    virtual void setPrivateKeyFile(const QString &path) = 0;

    // Logs in; an empty pointer and a failed result when that fails.
    virtual std::unique_ptr<FtpSession> connect(const FtpEndpoint &endpoint, const QString &user,
                                                const QString &password, FtpResult &result)
        = 0;
};

// Makes clients; the window holds one of these for its whole life.
class FtpConnector
{
public:
    virtual ~FtpConnector() = default;
    virtual std::unique_ptr<FtpClient> newClient() = 0;
};
