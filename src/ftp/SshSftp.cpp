#include "SshSftp.h"

#include "FtpListing.h"
#include "SshConnection.h"
#include "TransferCommon.h"

#include <QHash>
#include <QLoggingCategory>
#include <QtEndian>
#include <optional>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcSsh)

namespace {

using TransferCommon::Failure;
using TransferCommon::failureText;

// The packet types, status codes and flags of SFTP version 3
// (draft-ietf-secsh-filexfer-02), which OpenSSH serves.
namespace Fxp {
enum : quint8 {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Setstat = 9,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
};
} // namespace Fxp

namespace Fx {
enum : quint32 {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};
} // namespace Fx

constexpr quint32 kAttrSize = 0x1;
constexpr quint32 kAttrUidGid = 0x2;
constexpr quint32 kAttrPermissions = 0x4;
constexpr quint32 kAttrTimes = 0x8;
constexpr quint32 kAttrExtended = 0x80000000;

constexpr quint32 kOpenRead = 0x1;
constexpr quint32 kOpenWrite = 0x2;
constexpr quint32 kOpenCreate = 0x8;
constexpr quint32 kOpenTruncate = 0x10;

constexpr quint32 kTypeMask = 0170000;
constexpr quint32 kTypeFolder = 0040000;
constexpr quint32 kTypeFile = 0100000;
constexpr quint32 kTypeLink = 0120000;

// OpenSSH's sftp-server takes packets of up to 256 KiB; an answer far beyond
// that is no SFTP.
constexpr quint32 kMaxPacket = 1024 * 1024;

const QByteArray kPosixRename = QByteArrayLiteral("posix-rename@openssh.com");

// What one read or write carries, and how many may be under way at once: as
// OpenSSH's sftp (32 KiB), well under what any server takes in one packet.
constexpr quint32 kChunk = 32 * 1024;
constexpr qsizetype kInFlight = 16;

// A request's fields, in SFTP's encoding.
class Writer
{
public:
    Writer &u32(quint32 value)
    {
        char bytes[4];
        qToBigEndian(value, bytes);
        m_data.append(bytes, 4);
        return *this;
    }
    Writer &u64(quint64 value)
    {
        char bytes[8];
        qToBigEndian(value, bytes);
        m_data.append(bytes, 8);
        return *this;
    }
    Writer &string(QByteArrayView text)
    {
        u32(quint32(text.size()));
        m_data.append(text.data(), text.size());
        return *this;
    }
    // Attributes holding the permission bits alone, or none.
    Writer &attributes(std::optional<quint32> permissions = std::nullopt)
    {
        if (!permissions) {
            return u32(0);
        }
        return u32(kAttrPermissions).u32(*permissions);
    }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

struct Attributes
{
    std::optional<quint64> size;
    std::optional<quint32> permissions;
};

// An answer's fields; ok() turns false at the first field that is not there.
class Reader
{
public:
    explicit Reader(const QByteArray &data)
        : m_data(data)
    {
    }
    bool ok() const { return m_ok; }
    quint32 u32()
    {
        if (!take(4)) {
            return 0;
        }
        return qFromBigEndian<quint32>(m_data.constData() + m_pos - 4);
    }
    quint64 u64()
    {
        if (!take(8)) {
            return 0;
        }
        return qFromBigEndian<quint64>(m_data.constData() + m_pos - 8);
    }
    QByteArray string()
    {
        const quint32 length = u32();
        if (!take(length)) {
            return {};
        }
        return m_data.mid(m_pos - qsizetype(length), qsizetype(length));
    }
    Attributes attributes()
    {
        Attributes attributes;
        const quint32 flags = u32();
        if (flags & kAttrSize) {
            attributes.size = u64();
        }
        if (flags & kAttrUidGid) {
            u32();
            u32();
        }
        if (flags & kAttrPermissions) {
            attributes.permissions = u32();
        }
        if (flags & kAttrTimes) {
            u32();
            u32();
        }
        if (flags & kAttrExtended) {
            const quint32 count = u32();
            for (quint32 i = 0; i < count && m_ok; ++i) {
                string();
                string();
            }
        }
        return attributes;
    }

private:
    bool take(quint64 bytes)
    {
        if (!m_ok || bytes > quint64(m_data.size() - m_pos)) {
            m_ok = false;
            return false;
        }
        m_pos += qsizetype(bytes);
        return true;
    }

    const QByteArray &m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// The answer to one request: how waiting for it ended and, when it came,
// its type and the fields after its id.
struct Answer
{
    SshIo io = SshIo::Ok;
    quint8 type = 0;
    QByteArray body;

    bool is(quint8 wanted) const { return io == SshIo::Ok && type == wanted; }
    std::optional<quint32> status() const
    {
        if (!is(Fxp::Status)) {
            return std::nullopt;
        }
        Reader reader(body);
        const quint32 code = reader.u32();
        return reader.ok() ? std::optional<quint32>(code) : std::nullopt;
    }
    bool succeeded() const { return status() == Fx::Ok; }
    // The server's own words with a status: "No such file", ...
    QByteArray statusMessage() const
    {
        Reader reader(body);
        reader.u32();
        return reader.string();
    }
};

// SFTP on the channel of one SSH connection: requests go out with an id each
// and their answers are matched by it, so that writes can follow each other
// without waiting for every answer.
class SftpChannel final
{
    Q_DISABLE_COPY_MOVE(SftpChannel)

public:
    explicit SftpChannel(std::unique_ptr<SshConnection> ssh)
        : m_ssh(std::move(ssh))
    {
    }

    // The version exchange, and the extensions the server offers.
    FtpResult start(OperationClock &clock)
    {
        m_out += packet(Fxp::Init, Writer().u32(3).data());
        const Answer version = await(kVersionId, clock);
        if (version.io != SshIo::Ok) {
            return failed(version, SshConnection::replyTimedOut());
        }
        Reader reader(version.body);
        reader.u32(); // the server's version; it answers in 3 when asked for 3
        while (reader.ok()) {
            const QByteArray name = reader.string();
            reader.string();
            if (reader.ok()) {
                m_extensions << name;
            }
        }
        return FtpResult::success();
    }

    bool alive() { return m_io == SshIo::Ok && m_ssh->alive(); }
    bool offers(const QByteArray &extension) const { return m_extensions.contains(extension); }
    // How the last wait that did not end Ok ended: a session cut short
    // cannot be used further (a request may have gone out in part).
    SshIo io() const { return m_io; }

    quint32 send(quint8 type, const QByteArray &fields)
    {
        const quint32 id = m_nextId++;
        if (m_nextId == kVersionId) {
            m_nextId = 1;
        }
        m_out += packet(type, Writer().u32(id).data() + fields);
        return id;
    }

    Answer await(quint32 id, OperationClock &clock)
    {
        if (m_io != SshIo::Ok) {
            return { m_io, 0, {} };
        }
        for (;;) {
            if (clock.aborted()) {
                m_io = SshIo::Cancelled;
                return { m_io, 0, {} };
            }
            if (const auto found = m_answers.constFind(id); found != m_answers.constEnd()) {
                Answer answer = *found;
                m_answers.erase(found);
                return answer;
            }
            SshIo io = m_ssh->exchange(m_out, m_in, clock);
            if (io == SshIo::Ok && !takeAnswers()) {
                qCWarning(lcSsh) << "not an SFTP answer";
                m_detail = QStringLiteral("malformed SFTP packet");
                io = SshIo::Lost;
            }
            if (io == SshIo::Ok && !m_answers.contains(id)) {
                io = m_ssh->wait(clock);
            }
            if (io != SshIo::Ok) {
                if (m_detail.isEmpty()) {
                    m_detail = m_ssh->detail();
                }
                m_io = io;
                return { io, 0, {} };
            }
        }
    }

    Answer call(quint8 type, const QByteArray &fields, OperationClock &clock)
    {
        return await(send(type, fields), clock);
    }

    // The result of an answer that did not come.
    FtpResult failed(const Answer &answer, const QString &whenTimedOut) const
    {
        return SshConnection::failureOf(answer.io, whenTimedOut, m_detail);
    }

private:
    static constexpr quint32 kVersionId = 0xffffffff; // the version answer has no id
    static constexpr qsizetype kMaxWaiting = 64; // a session has at most kInFlight requests out

    static QByteArray packet(quint8 type, const QByteArray &payload)
    {
        QByteArray out;
        out.reserve(payload.size() + 5);
        char length[4];
        qToBigEndian(quint32(payload.size() + 1), length);
        out.append(length, 4);
        out.append(char(type));
        out.append(payload);
        return out;
    }

    // Moves every whole packet from m_in into m_answers; false for one that
    // is no SFTP, and for more answers than requests could ever be waiting.
    bool takeAnswers()
    {
        qsizetype at = 0;
        while (m_in.size() - at >= 4) {
            const auto length = qFromBigEndian<quint32>(m_in.constData() + at);
            if (length < 5 || length > kMaxPacket) {
                return false;
            }
            if (m_in.size() - at - 4 < qsizetype(length)) {
                break;
            }
            const auto type = quint8(m_in.at(at + 4));
            const auto id = qFromBigEndian<quint32>(m_in.constData() + at + 5);
            const bool version = type == Fxp::Version;
            m_answers.insert(
                version ? kVersionId : id,
                { SshIo::Ok, type, m_in.mid(at + (version ? 5 : 9), qsizetype(length) - (version ? 1 : 5)) });
            at += 4 + qsizetype(length);
            if (m_answers.size() > kMaxWaiting) {
                return false;
            }
        }
        m_in.remove(0, at);
        return true;
    }

    std::unique_ptr<SshConnection> m_ssh;
    QByteArray m_out;
    QByteArray m_in;
    QHash<quint32, Answer> m_answers;
    QList<QByteArray> m_extensions;
    quint32 m_nextId = 1;
    SshIo m_io = SshIo::Ok;
    QString m_detail;
};

// What a status means, and what to do about it.
QString statusText(quint32 code)
{
    switch (code) {
    case Fx::NoSuchFile:
        return QStringLiteral("サーバーにその名前のファイルかフォルダがありません。名前と場所を確かめてください。");
    case Fx::PermissionDenied:
        return QStringLiteral(
            "サーバーで権限がありません。フォルダやファイルの権限（パーミッション）を確かめてください。");
    case Fx::Failure:
        return QStringLiteral("サーバーが処理を断りました。同じ名前のものが既にないか、"
                              "サーバーの容量や権限に問題がないかを確かめてください。");
    case Fx::BadMessage:
        return QStringLiteral("サーバーが要求を理解できませんでした。");
    case Fx::NoConnection:
    case Fx::ConnectionLost:
        return failureText(Failure::ConnectionLost) + QStringLiteral("もう一度試してください。");
    case Fx::OpUnsupported:
        return QStringLiteral("サーバーがこの操作に対応していません。");
    case Fx::Eof:
        return QStringLiteral("ファイルの終わりより先は読めません。");
    default:
        return QStringLiteral("サーバーがエラー（%1）を返しました。").arg(code);
    }
}

// "rw-r--r--", as ls shows the permission bits.
QByteArray permissionText(quint32 mode)
{
    QByteArray text = "---------";
    const char letters[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        if (mode & (0400u >> i)) {
            text[i] = letters[i];
        }
    }
    const auto special = [&text](int at, bool set, char withX, char withoutX) {
        if (set) {
            text[at] = text.at(at) == 'x' ? withX : withoutX;
        }
    };
    special(2, mode & 04000, 's', 'S');
    special(5, mode & 02000, 's', 'S');
    special(8, mode & 01000, 't', 'T');
    return text;
}

// Folders and links (web roots are often links) are folders, as a LIST line
// tells them (FtpListing::parseLine).
FtpEntry entryOf(const QByteArray &name, const QByteArray &longName, const Attributes &attributes)
{
    FtpEntry entry;
    entry.rawName = name;
    entry.name = FtpListing::displayName(name);
    if (attributes.permissions) {
        const quint32 mode = *attributes.permissions;
        const quint32 type = mode & kTypeMask;
        entry.kind = type == kTypeFolder || type == kTypeLink ? FtpEntry::Kind::Folder
            : type == kTypeFile                               ? FtpEntry::Kind::File
                                                              : FtpEntry::Kind::Other;
        entry.permissions = permissionText(mode);
    } else if (longName.size() >= 10) {
        const char type = longName.at(0);
        entry.kind = type == 'd' || type == 'l' ? FtpEntry::Kind::Folder
            : type == '-'                       ? FtpEntry::Kind::File
                                                : FtpEntry::Kind::Other;
        entry.permissions = longName.mid(1, 9);
    }
    return entry;
}

class SshSftpSession final : public FtpSession
{
    Q_DISABLE_COPY_MOVE(SshSftpSession)

public:
    SshSftpSession(const FtpEndpoint &endpoint, QByteArray user, QByteArray password, SftpSetup setup,
                   std::unique_ptr<SshUserKey> key)
        : m_endpoint(endpoint)
        , m_user(std::move(user))
        , m_password(std::move(password))
        , m_setup(std::move(setup))
        , m_key(std::move(key))
    {
    }

    FtpResult login()
    {
        OperationClock clock(m_setup.timeouts, m_setup.abort);
        if (FtpResult connected = connectAnew(clock); !connected.ok) {
            return connected;
        }
        // The folder the server starts in: the home folder, or the one the
        // server's configuration chooses.
        const Answer home = m_sftp->call(Fxp::Realpath, Writer().string(".").data(), clock);
        Reader reader(home.body);
        const quint32 count = home.is(Fxp::Name) ? reader.u32() : 0;
        QByteArray path = count > 0 ? reader.string() : QByteArray();
        while (path.size() > 1 && path.endsWith('/')) {
            path.chop(1);
        }
        if (home.io != SshIo::Ok) {
            return m_sftp->failed(home, SshConnection::replyTimedOut());
        }
        if (!reader.ok() || !path.startsWith('/')) {
            qCWarning(lcSsh) << "no home folder";
            return refusal(home, QStringLiteral("ホームフォルダがわかりません。"));
        }
        m_cwd = path;
        return FtpResult::success();
    }

    FtpResult findFiles(QList<FtpEntry> &entries) override
    {
        entries.clear();
        // Entering the folder has just read it, with nothing asked since.
        if (m_folderRead && m_folderRead->path == m_cwd) {
            entries = std::exchange(m_folderRead, std::nullopt)->entries;
            return FtpResult::success();
        }
        return run(false, [&](SftpChannel &sftp, OperationClock &clock) {
            bool tooLarge = false;
            return readFolder(sftp, m_cwd, entries, tooLarge, clock, QStringLiteral("フォルダの一覧を読めません。"));
        });
    }

    FtpResult currentDirectory(QString &directory) override
    {
        directory = FtpListing::displayName(m_cwd);
        return FtpResult::success();
    }

    // Entering a folder reads it (a folder that cannot be read is not
    // entered), and the listing serves a findFiles that comes next.
    FtpResult setCurrentDirectory(const QByteArray &name) override
    {
        return TransferCommon::changeFolder(m_cwd, name, aborted(), [this](const QByteArray &target) {
            QList<FtpEntry> entries;
            bool tooLarge = false;
            const FtpResult read = run(false, [&](SftpChannel &sftp, OperationClock &clock) {
                return readFolder(sftp, target, entries, tooLarge, clock, failureText(Failure::FolderRefused));
            });
            if (read.ok) {
                m_folderRead = FolderRead { target, entries };
            }
            // Too large to list is still a folder to stand in.
            return tooLarge ? FtpResult::success() : read;
        });
    }

    FtpResult createDirectory(const QByteArray &name) override
    {
        return simpleRequest(name, Fxp::Mkdir, Writer().attributes(0755).data(),
                             QStringLiteral("フォルダを作成できません。"));
    }

    FtpResult changeMode(const QByteArray &remoteName, int mode) override
    {
        return simpleRequest(remoteName, Fxp::Setstat, Writer().attributes(quint32(mode) & 07777).data(),
                             QStringLiteral("ファイルの属性を変更できません。"));
    }

    // Removing and renaming reach the server after a stop too (within
    // repairSeconds): a stopped run puts back what it moved.
    FtpResult removeFile(const QByteArray &remoteName) override
    {
        return simpleRequest(remoteName, Fxp::Remove, {}, QStringLiteral("ファイルを削除できません。"), true);
    }

    FtpResult removeDirectory(const QByteArray &name) override
    {
        return simpleRequest(name, Fxp::Rmdir, {}, QStringLiteral("フォルダを削除できません。"));
    }

    // posix-rename@openssh.com replaces a file of the new name in one step;
    // SFTP's own rename (version 3) refuses to. A server may offer the
    // extension and still deny it (sftp-server -P): then its own rename.
    FtpResult renameFile(const QByteArray &from, const QByteArray &to) override
    {
        const QString refused = TransferCommon::renameRefused();
        if (!TransferCommon::isPlainName(from) || !TransferCommon::isPlainName(to)) {
            return FtpResult::failure(refused);
        }
        return run(false, true, [&](SftpChannel &sftp, OperationClock &clock) {
            const QByteArray fields = Writer().string(path(from)).string(path(to)).data();
            const bool replaces = sftp.offers(kPosixRename) && !m_posixRenameDenied;
            Answer renamed = replaces ? sftp.call(Fxp::Extended, Writer().string(kPosixRename).data() + fields, clock)
                                      : sftp.call(Fxp::Rename, fields, clock);
            const bool denied = renamed.status() == Fx::OpUnsupported || renamed.status() == Fx::PermissionDenied;
            if (replaces && denied) {
                renamed = sftp.call(Fxp::Rename, fields, clock);
                m_posixRenameDenied = renamed.succeeded();
            }
            if (renamed.succeeded()) {
                return FtpResult::success();
            }
            FtpResult result = refusal(renamed, refused);
            const bool plainRename = !replaces || denied;
            if (plainRename && renamed.io == SshIo::Ok
                && sftp.call(Fxp::Lstat, Writer().string(path(to)).data(), clock).is(Fxp::Attrs)) {
                result.message += QStringLiteral("\r\n「%1」が既にあり、このサーバーは名前の変更でファイルを"
                                                 "置き換えられません。")
                                      .arg(FtpListing::displayName(to));
            }
            return result;
        });
    }

    FtpResult command(const QByteArray &) override
    {
        return FtpResult::failure(QStringLiteral("SFTPの接続ではFTPのコマンドを送れません。"));
    }

    FtpProtection protection() const override { return FtpProtection::Ssh; }

    FtpResult getFile(const QByteArray &remoteName, QByteArray &data, qsizetype maxBytes) override
    {
        data.clear();
        if (!TransferCommon::isPlainName(remoteName)) {
            return FtpResult::failure(failureText(Failure::FileNotFound));
        }
        const QString what = QStringLiteral("ファイルを読めません。");
        FtpResult result = run(true, [&](SftpChannel &sftp, OperationClock &clock) {
            data.clear();
            const Answer opened
                = sftp.call(Fxp::Open, Writer().string(path(remoteName)).u32(kOpenRead).attributes().data(), clock);
            if (!opened.is(Fxp::Handle)) {
                return refusal(opened, what);
            }
            const QByteArray handle = Reader(opened.body).string();
            // Reads one after another without waiting for each answer: one
            // at a time, each waits out the server's Nagle delay. One byte
            // more than allowed tells a file that is too large.
            struct Request
            {
                quint32 id;
                quint64 offset;
                quint32 length;
            };
            const quint64 limit = quint64(maxBytes) + 1;
            QList<Request> waiting;
            quint64 next = 0;
            bool atEnd = false;
            bool askAgain = false; // a short answer: what follows it is asked anew
            std::optional<Answer> failed;
            for (;;) {
                while (!atEnd && !failed && !askAgain && next < limit && waiting.size() < kInFlight) {
                    const auto length = quint32(std::min<quint64>(kChunk, limit - next));
                    waiting << Request { sftp.send(Fxp::Read, Writer().string(handle).u64(next).u32(length).data()),
                                         next, length };
                    next += length;
                }
                if (waiting.isEmpty()) {
                    if (askAgain && !atEnd && !failed && quint64(data.size()) < limit) {
                        askAgain = false;
                        next = quint64(data.size());
                        continue;
                    }
                    break;
                }
                const Request request = waiting.takeFirst();
                const Answer read = sftp.await(request.id, clock);
                if (read.io != SshIo::Ok) {
                    return sftp.failed(read, transferTimedOut());
                }
                if (read.status() == Fx::Eof) {
                    atEnd = true;
                    continue;
                }
                Reader reader(read.body);
                const QByteArray bytes = read.is(Fxp::Data) ? reader.string() : QByteArray();
                if (!read.is(Fxp::Data) || !reader.ok() || bytes.isEmpty()
                    || bytes.size() > qsizetype(request.length)) {
                    failed = failed ? failed : read;
                    continue;
                }
                if (failed || request.offset != quint64(data.size())) {
                    continue; // after a short answer, or a failure
                }
                data += bytes;
                askAgain = askAgain || bytes.size() < qsizetype(request.length);
            }
            const Answer closed = sftp.call(Fxp::Close, Writer().string(handle).data(), clock);
            if (closed.io != SshIo::Ok) {
                return sftp.failed(closed, SshConnection::replyTimedOut());
            }
            if (failed) {
                return refusal(*failed, what);
            }
            if (data.size() > maxBytes) {
                return FtpResult::failure(TransferCommon::fileTooLarge());
            }
            return FtpResult::success();
        });
        // A file over the limit leaves its first maxBytes, as the transports
        // agree (a counter file is read by its first line); any other
        // failure, nothing.
        if (!result.ok) {
            if (result.message == TransferCommon::fileTooLarge() && data.size() > maxBytes) {
                data.truncate(maxBytes);
            } else {
                data.clear();
            }
        }
        return result;
    }

    // A folder has no size here, as it has none on FTP.
    FtpResult fileSize(const QByteArray &remoteName, qint64 &size) override
    {
        size = -1;
        if (!TransferCommon::isPlainName(remoteName)) {
            return FtpResult::failure(failureText(Failure::FileNotFound));
        }
        return run(false, [&](SftpChannel &sftp, OperationClock &clock) {
            const Answer stat = sftp.call(Fxp::Stat, Writer().string(path(remoteName)).data(), clock);
            if (!stat.is(Fxp::Attrs)) {
                return refusal(stat, failureText(Failure::FileNotFound));
            }
            Reader reader(stat.body);
            const Attributes attributes = reader.attributes();
            const bool file = attributes.permissions && (*attributes.permissions & kTypeMask) == kTypeFile;
            if (!reader.ok() || !file || !attributes.size) {
                return FtpResult::failure(failureText(Failure::FileNotFound));
            }
            size = qint64(*attributes.size);
            return FtpResult::success();
        });
    }

    // Straight to the given name, created with the mode an upload gets on
    // FTP servers (0644), the writes sent one after another without waiting
    // for each answer.
    FtpResult putFile(const QString &localPath, const QByteArray &remoteName, TransferType type) override
    {
        QByteArray data;
        if (FtpResult read = TransferCommon::uploadBytes(localPath, remoteName, type, data); !read.ok) {
            return read;
        }
        const QString what = failureText(Failure::FileNotStored);
        return run(true, [&](SftpChannel &sftp, OperationClock &clock) {
            const Answer opened = sftp.call(
                Fxp::Open,
                Writer().string(path(remoteName)).u32(kOpenWrite | kOpenCreate | kOpenTruncate).attributes(0644).data(),
                clock);
            if (!opened.is(Fxp::Handle)) {
                return refusal(opened, what);
            }
            const QByteArray handle = Reader(opened.body).string();
            QList<quint32> waiting;
            qsizetype next = 0;
            std::optional<Answer> failed;
            for (;;) {
                while (!failed && next < data.size() && waiting.size() < kInFlight) {
                    waiting << sftp.send(
                        Fxp::Write,
                        Writer()
                            .string(handle)
                            .u64(quint64(next))
                            .string(QByteArrayView(data).sliced(next, std::min(qsizetype(kChunk), data.size() - next)))
                            .data());
                    next += qsizetype(kChunk);
                }
                if (waiting.isEmpty()) {
                    break;
                }
                const Answer written = sftp.await(waiting.takeFirst(), clock);
                if (written.io != SshIo::Ok) {
                    return sftp.failed(written, transferTimedOut());
                }
                if (!written.succeeded() && !failed) {
                    failed = written;
                }
            }
            // A close can tell what the writes did not (a disk that is full).
            const Answer closed = sftp.call(Fxp::Close, Writer().string(handle).data(), clock);
            if (closed.io != SshIo::Ok) {
                return sftp.failed(closed, SshConnection::replyTimedOut());
            }
            if (failed) {
                return refusal(*failed, what);
            }
            return closed.succeeded() ? FtpResult::success() : refusal(closed, what);
        });
    }

private:
    struct FolderRead
    {
        QByteArray path;
        QList<FtpEntry> entries;
    };

    bool aborted() const { return m_setup.abort && m_setup.abort->load(); }
    QByteArray path(const QByteArray &name) const { return (m_cwd == "/" ? QByteArray("/") : m_cwd + '/') + name; }

    QString overranText() const
    {
        return QStringLiteral("サーバーとの処理が%1秒を超えたため、やめました。"
                              "回線の状態を確かめて、もう一度試してください。")
            .arg(m_setup.timeouts.operationSeconds);
    }

    static QString transferTimedOut()
    {
        return QStringLiteral("サーバーとの転送が止まったため、やめました。しばらくしてから、もう一度試してください。");
    }

    // What the user is told when an answer is not the one hoped for: what
    // failed, why, and the server's own words as its reply.
    FtpResult refusal(const Answer &answer, const QString &what) const
    {
        if (answer.io != SshIo::Ok) {
            return m_sftp ? m_sftp->failed(answer, SshConnection::replyTimedOut())
                          : SshConnection::failureOf(answer.io, SshConnection::replyTimedOut());
        }
        if (const std::optional<quint32> code = answer.status()) {
            qCInfo(lcSsh) << "sftp status" << *code << answer.statusMessage();
            return FtpResult::failure(what + QStringLiteral("\r\n") + statusText(*code), answer.statusMessage());
        }
        qCWarning(lcSsh) << "unexpected sftp answer" << answer.type;
        return FtpResult::failure(what + QStringLiteral("\r\nサーバーの応答を読み取れませんでした。"));
    }

    // One request on a name of the current folder, answered by a status.
    FtpResult simpleRequest(const QByteArray &name, quint8 type, const QByteArray &fields, const QString &what,
                            bool repair = false)
    {
        if (!TransferCommon::isPlainName(name)) {
            return FtpResult::failure(what);
        }
        return run(false, repair, [&](SftpChannel &sftp, OperationClock &clock) {
            const Answer answer = sftp.call(type, Writer().string(path(name)).data() + fields, clock);
            return answer.succeeded() ? FtpResult::success() : refusal(answer, what);
        });
    }

    // The entries of the folder at path; tooLarge tells a folder that was
    // read until it went over the listing limits.
    FtpResult readFolder(SftpChannel &sftp, const QByteArray &folder, QList<FtpEntry> &entries, bool &tooLarge,
                         OperationClock &clock, const QString &what)
    {
        entries.clear();
        tooLarge = false;
        const Answer handleAnswer = sftp.call(Fxp::Opendir, Writer().string(folder).data(), clock);
        if (!handleAnswer.is(Fxp::Handle)) {
            return refusal(handleAnswer, what);
        }
        const QByteArray handle = Reader(handleAnswer.body).string();
        qsizetype count = 0;
        qsizetype bytes = 0;
        FtpResult result = FtpResult::success();
        while (result.ok) {
            const Answer names = sftp.call(Fxp::Readdir, Writer().string(handle).data(), clock);
            if (names.io != SshIo::Ok) {
                return sftp.failed(names, SshConnection::replyTimedOut());
            }
            if (names.status() == Fx::Eof) {
                break;
            }
            if (!names.is(Fxp::Name)) {
                result = refusal(names, what);
                break;
            }
            Reader reader(names.body);
            const quint32 n = reader.u32();
            for (quint32 i = 0; i < n && reader.ok() && result.ok; ++i) {
                const QByteArray name = reader.string();
                const QByteArray longName = reader.string();
                const Attributes attributes = reader.attributes();
                bytes += name.size() + longName.size();
                if (++count > m_setup.limits.maxEntries || bytes > m_setup.limits.maxBytes) {
                    qCWarning(lcSsh) << "listing refused at" << bytes << "bytes," << count << "entries";
                    result = FtpResult::failure(TransferCommon::listingTooLarge(m_setup.limits));
                    tooLarge = true;
                } else if (reader.ok() && TransferCommon::isPlainName(name)) {
                    // Names no folder can hold (a line break, a slash) could
                    // only be made to look like other entries.
                    entries.append(entryOf(name, longName, attributes));
                }
            }
            if (!reader.ok()) {
                result = refusal(Answer { SshIo::Ok, 0, {} }, what);
            }
        }
        const Answer closed = sftp.call(Fxp::Close, Writer().string(handle).data(), clock);
        if (closed.io != SshIo::Ok) {
            return sftp.failed(closed, SshConnection::replyTimedOut());
        }
        if (!result.ok) {
            entries.clear();
        }
        return result;
    }

    FtpResult connectAnew(OperationClock &clock)
    {
        m_sftp.reset();
        FtpResult result;
        std::unique_ptr<SshConnection> ssh
            = SshConnection::open({ m_endpoint, m_user, m_password, m_setup.knownHosts, m_key.get() }, clock, result);
        if (!ssh) {
            return result;
        }
        auto sftp = std::make_unique<SftpChannel>(std::move(ssh));
        if (FtpResult started = sftp->start(clock); !started.ok) {
            return started;
        }
        m_sftp = std::move(sftp);
        return FtpResult::success();
    }

    // Runs op on the connection, logging in anew first when the server
    // closed it (most likely while it sat idle), and once more on a new
    // connection when it ended under op. An operation cut short (stopped, out
    // of time, the connection lost) leaves no connection behind: a request
    // may have gone out in part.
    // repair: an operation a stopped run still needs (a rename, a removal):
    // after a stop it runs without the stop's flag, each wait within
    // repairSeconds.
    template<typename Op> FtpResult run(bool transfer, Op op) { return run(transfer, false, std::move(op)); }
    template<typename Op> FtpResult run(bool transfer, bool repair, Op op)
    {
        m_folderRead.reset(); // anything asked may change what a folder holds
        const bool repairing = repair && aborted();
        if (aborted() && !repairing) {
            return FtpResult::cancelledByUser();
        }
        const long seconds = m_setup.timeouts.repairSeconds;
        OperationClock clock(repairing ? FtpTimeouts { seconds, seconds, seconds, seconds, seconds } : m_setup.timeouts,
                             repairing ? nullptr : m_setup.abort);
        for (int attempt = 0;; ++attempt) {
            if (!m_sftp || !m_sftp->alive()) {
                if (m_sftp) {
                    qCInfo(lcSsh) << "the server closed the connection; logging in anew";
                }
                if (FtpResult connected = connectAnew(clock); !connected.ok) {
                    return connected;
                }
            }
            clock.setQuietSeconds(transfer ? m_setup.timeouts.stallSeconds : m_setup.timeouts.responseSeconds);
            FtpResult result = op(*m_sftp, clock);
            const SshIo io = m_sftp->io();
            if (io == SshIo::Ok) {
                return result;
            }
            m_sftp.reset();
            if (io == SshIo::TimedOut) {
                result = FtpResult::failure(clock.overran() ? overranText()
                                                : transfer  ? transferTimedOut()
                                                            : SshConnection::replyTimedOut());
            }
            if (io != SshIo::Lost || attempt > 0 || clock.state() != OperationClock::State::Running) {
                return result;
            }
            qCInfo(lcSsh) << "the connection ended under an operation; once more on a new one";
        }
    }

    FtpEndpoint m_endpoint;
    QByteArray m_user;
    QByteArray m_password;
    SftpSetup m_setup;
    std::unique_ptr<SshUserKey> m_key;
    std::unique_ptr<SftpChannel> m_sftp;
    QByteArray m_cwd = "/";
    std::optional<FolderRead> m_folderRead;
    bool m_posixRenameDenied = false; // offered, but denied while SFTP's own rename works
};

} // namespace

std::unique_ptr<FtpSession> connectSftp(const FtpEndpoint &endpoint, const QString &user, const QString &password,
                                        const SftpSetup &setup, FtpResult &result)
{
    const QByteArray secret = password.toUtf8();
    std::unique_ptr<SshUserKey> key;
    if (!setup.keyFile.isEmpty()) {
        // A key that can never be used is told before connecting.
        key = SshUserKey::load(setup.keyFile, secret, result);
        if (!key) {
            return nullptr;
        }
    }
    auto session = std::make_unique<SshSftpSession>(endpoint, user.toUtf8(), secret, setup, std::move(key));
    result = session->login();
    if (!result.ok) {
        return nullptr;
    }
    return session;
}
