#pragma once

#include "FtpSession.h"

#include <QFile>
#include <QHash>
#include <QMap>
#include <optional>

// An FTP session with no server behind it, for the rules above the
// transport: a remote tree in memory, a current folder, and a script of
// faults. Every command is logged as a server would see it ("STOR name",
// "RNFR a" then "RNTO b", "SITE CHMOD 666 name"), so that a test can say
// what was sent and in which order. As stock servers do, a plain listing
// leaves out the names that begin with a dot, and "LIST -a" shows them.
class ScriptedFtpSession final : public FtpSession
{
public:
    struct Fault
    {
        enum class Action {
            Refuse, // the server answers with reply
            Drop, // the connection is lost during the command
            Cancel, // the user stops the run during the command
            Cut, // the connection is lost for good: nothing more reaches the server
        };
        Action action = Action::Refuse;
        QByteArray command; // the logged line it answers, e.g. "STOR velcnt.php"
        int nth = 0; // the nth time that line is sent, from 1; 0: every time
        QByteArray reply = "550 Refused.";
    };

    struct Node
    {
        bool folder = false;
        QByteArray bytes;
        int mode = 0644;
    };

    explicit ScriptedFtpSession(QList<Fault> faults = {})
        : m_faults(std::move(faults))
    {
    }

    // false: RNTO refuses an existing target, as IIS does ("550 Cannot
    // create a file when that file already exists.").
    bool renameReplaces = true;

    // Paths are relative to the starting folder, without a leading "/".
    void addFolder(const QByteArray &path)
    {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash > 0) {
            addFolder(path.left(slash));
        }
        m_tree.insert(path, Node { true, {}, 0755 });
    }
    void addFile(const QByteArray &path, const QByteArray &bytes, int mode = 0644)
    {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash > 0) {
            addFolder(path.left(slash));
        }
        m_tree.insert(path, Node { false, bytes, mode });
    }
    // The file's bytes; empty when there is no such file.
    QByteArray bytes(const QByteArray &path) const { return m_tree.value(path).bytes; }
    // The whole tree, one line an entry in path order: "vel_cgi/" for a
    // folder, "vel_cgi/cnt.txt 666" for a file and its mode.
    QByteArrayList tree() const
    {
        QByteArrayList lines;
        for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
            lines << (it->folder ? it.key() + '/' : it.key() + ' ' + QByteArray::number(it->mode, 8));
        }
        return lines;
    }
    QByteArrayList log() const { return m_log; }
    // What was asked once the run had been stopped (see Fault::Action::Cancel):
    // never sent, the client answers at once.
    QByteArrayList afterStop() const { return m_afterStop; }
    QByteArray currentFolder() const { return m_cwd; }
    // The entries of a folder, as findAllFiles lists them (findFiles
    // without dot names), without logging.
    QList<FtpEntry> entriesOf(const QByteArray &folder, bool dotNames = true) const
    {
        QList<FtpEntry> entries;
        const QByteArray prefix = folder.isEmpty() ? QByteArray() : folder + '/';
        for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
            const QByteArray name = it.key().mid(prefix.size());
            if (it.key().startsWith(prefix) && !name.contains('/') && (dotNames || !name.startsWith('.'))) {
                entries << FtpEntry { name, QString::fromUtf8(name),
                                      it->folder ? FtpEntry::Kind::Folder : FtpEntry::Kind::File,
                                      permissions(it->mode) };
            }
        }
        return entries;
    }

    FtpResult findFiles(QList<FtpEntry> &entries) override
    {
        const QByteArray line = "LIST";
        if (std::optional<FtpResult> early = sendLine(line)) {
            return *early;
        }
        entries = entriesOf(m_cwd, false);
        return FtpResult::success("226 Transfer complete.");
    }

    FtpResult findAllFiles(QList<FtpEntry> &entries) override
    {
        if (std::optional<FtpResult> early = sendLine("LIST -a")) {
            return *early;
        }
        entries = entriesOf(m_cwd);
        return FtpResult::success("226 Transfer complete.");
    }

    FtpResult currentDirectory(QString &directory) override
    {
        directory = QString::fromUtf8('/' + m_cwd);
        return FtpResult::success();
    }

    FtpResult setCurrentDirectory(const QByteArray &name) override
    {
        const QByteArray line = "CWD " + name;
        if (m_cancelled && name == "..") {
            // Taken on trust, as a stopped session does.
            notSent(line);
            m_cwd = parentOf(m_cwd);
            return FtpResult::success();
        }
        if (std::optional<FtpResult> early = sendLine(line)) {
            return *early;
        }
        if (name == "..") {
            m_cwd = parentOf(m_cwd);
            return FtpResult::success("250 OK.");
        }
        if (!m_tree.value(pathOf(name)).folder) {
            return refused("550 No such directory.");
        }
        m_cwd = pathOf(name);
        return FtpResult::success("250 OK.");
    }

    FtpResult createDirectory(const QByteArray &name) override
    {
        const QByteArray line = "MKD " + name;
        if (std::optional<FtpResult> early = sendLine(line)) {
            return *early;
        }
        if (m_tree.contains(pathOf(name))) {
            return refused("550 File exists.");
        }
        addFolder(pathOf(name));
        return FtpResult::success("257 Created.");
    }

    FtpResult putFile(const QString &localPath, const QByteArray &remoteName, TransferType type) override
    {
        const QByteArray line = "STOR " + remoteName;
        if (m_cancelled) {
            return notSent(line);
        }
        if (m_cut) {
            return lost();
        }
        QFile local(localPath);
        if (!local.open(QIODevice::ReadOnly)) {
            return FtpResult::failure(QStringLiteral("Cannot read %1.").arg(localPath));
        }
        QByteArray bytes = local.readAll();
        if (type == TransferType::Ascii) {
            bytes.replace("\r\n", "\n");
        }
        if (const Fault *fault = send(line)) {
            if (fault->action != Fault::Action::Refuse) {
                // Cut short: like most servers, the part that came is kept.
                m_tree.insert(pathOf(remoteName), Node { false, bytes.left(bytes.size() / 2), 0644 });
            }
            return answer(*fault);
        }
        m_tree.insert(pathOf(remoteName), Node { false, bytes, 0644 });
        return FtpResult::success("226 Transfer complete.");
    }

    FtpResult getFile(const QByteArray &remoteName, QByteArray &data, qsizetype maxBytes) override
    {
        const QByteArray line = "RETR " + remoteName;
        if (std::optional<FtpResult> early = sendLine(line)) {
            return *early;
        }
        const auto found = m_tree.constFind(pathOf(remoteName));
        if (found == m_tree.cend() || found->folder) {
            return refused("550 No such file.");
        }
        if (found->bytes.size() > maxBytes) {
            // As curl stops it: the transfer had begun, its first bytes came.
            data = found->bytes.left(maxBytes);
            return FtpResult::failure(QStringLiteral("The file is too large."),
                                      "150 Opening BINARY mode data connection.");
        }
        data = found->bytes;
        return FtpResult::success("226 Transfer complete.");
    }

    FtpResult fileSize(const QByteArray &remoteName, qint64 &size) override
    {
        const QByteArray line = "SIZE " + remoteName;
        if (std::optional<FtpResult> early = sendLine(line)) {
            return *early;
        }
        const auto found = m_tree.constFind(pathOf(remoteName));
        if (found == m_tree.cend() || found->folder) {
            return refused("550 No such file.");
        }
        size = found->bytes.size();
        return FtpResult::success("213 " + QByteArray::number(size));
    }

    FtpResult command(const QByteArray &commandText) override
    {
        if (std::optional<FtpResult> early = sendLine(commandText)) {
            return *early;
        }
        return refused("502 Command not implemented.");
    }

    FtpResult changeMode(const QByteArray &remoteName, int mode) override
    {
        const QByteArray line = "SITE CHMOD " + QByteArray::number(mode, 8) + ' ' + remoteName;
        if (std::optional<FtpResult> early = sendLine(line)) {
            return *early;
        }
        const auto found = m_tree.find(pathOf(remoteName));
        if (found == m_tree.end()) {
            return refused("550 No such file.");
        }
        found->mode = mode;
        return FtpResult::success("200 SITE CHMOD command successful.");
    }

    FtpResult renameFile(const QByteArray &from, const QByteArray &to) override
    {
        // Still sent once stopped, as a stopped run puts things back.
        if (std::optional<FtpResult> early = sendRepair("RNFR " + from)) {
            return *early;
        }
        if (!m_tree.contains(pathOf(from))) {
            return refused("550 No such file.");
        }
        if (const Fault *fault = send("RNTO " + to)) {
            if (fault->action != Fault::Action::Cancel) {
                return answer(*fault);
            }
            // Stopped while the rename was under way: it is not cut short.
            m_cancelled = true;
        }
        if (!renameReplaces && m_tree.contains(pathOf(to))) {
            return refused("550 Cannot create a file when that file already exists.");
        }
        m_tree.insert(pathOf(to), m_tree.take(pathOf(from)));
        return FtpResult::success("250 Rename successful.");
    }

    FtpResult removeFile(const QByteArray &remoteName) override
    {
        if (std::optional<FtpResult> early = sendRepair("DELE " + remoteName)) {
            return *early;
        }
        const auto found = m_tree.find(pathOf(remoteName));
        if (found == m_tree.end() || found->folder) {
            return refused("550 No such file.");
        }
        m_tree.erase(found);
        return FtpResult::success("250 Deleted.");
    }

    FtpResult removeDirectory(const QByteArray &remoteName) override
    {
        const QByteArray line = "RMD " + remoteName;
        if (std::optional<FtpResult> early = sendLine(line)) {
            return *early;
        }
        const QByteArray path = pathOf(remoteName);
        const auto found = m_tree.find(path);
        if (found == m_tree.end() || !found->folder) {
            return refused("550 No such directory.");
        }
        if (!entriesOf(path).isEmpty()) {
            return refused("550 Directory not empty.");
        }
        m_tree.erase(found);
        return FtpResult::success("250 Directory removed.");
    }

    FtpProtection protection() const override { return FtpProtection::None; }

private:
    static QByteArray permissions(int mode)
    {
        QByteArray text = "rwxrwxrwx";
        for (int bit = 0; bit < 9; ++bit) {
            if (!(mode & (0400 >> bit))) {
                text[bit] = '-';
            }
        }
        return text;
    }
    static QByteArray parentOf(const QByteArray &path)
    {
        const qsizetype slash = path.lastIndexOf('/');
        return slash < 0 ? QByteArray() : path.left(slash);
    }
    QByteArray pathOf(const QByteArray &name) const { return m_cwd.isEmpty() ? name : m_cwd + '/' + name; }

    // Once stopped, the line is not sent; otherwise it is logged and meets
    // the fault the script holds for it, if any. Empty: go on and do it.
    std::optional<FtpResult> sendLine(const QByteArray &line)
    {
        if (m_cancelled) {
            return notSent(line);
        }
        return sendRepair(line);
    }
    // As sendLine, but sent once stopped too.
    std::optional<FtpResult> sendRepair(const QByteArray &line)
    {
        if (m_cut) {
            return lost();
        }
        if (const Fault *fault = send(line)) {
            return answer(*fault);
        }
        return std::nullopt;
    }
    static FtpResult lost() { return FtpResult::failure(QStringLiteral("The connection was lost.")); }

    // Logs the line and returns the fault the script holds for it, if any.
    const Fault *send(const QByteArray &line)
    {
        m_log << line;
        const int count = ++m_sent[line];
        for (const Fault &fault : m_faults) {
            if (fault.command == line && (fault.nth == 0 || fault.nth == count)) {
                return &fault;
            }
        }
        return nullptr;
    }
    FtpResult notSent(const QByteArray &line)
    {
        m_afterStop << line;
        return FtpResult::cancelledByUser();
    }
    FtpResult answer(const Fault &fault)
    {
        switch (fault.action) {
        case Fault::Action::Refuse:
            return refused(fault.reply);
        case Fault::Action::Drop:
            return lost();
        case Fault::Action::Cut:
            m_cut = true;
            return lost();
        case Fault::Action::Cancel:
            m_cancelled = true;
            return FtpResult::cancelledByUser();
        }
        return {};
    }
    static FtpResult refused(const QByteArray &reply)
    {
        return FtpResult::failure(QStringLiteral("The server refused."), reply);
    }

    QList<Fault> m_faults;
    QMap<QByteArray, Node> m_tree; // by path; the starting folder itself is not in it
    QByteArray m_cwd;
    QByteArrayList m_log;
    QByteArrayList m_afterStop;
    QHash<QByteArray, int> m_sent; // how often each line was sent
    bool m_cancelled = false; // from then on, as a client whose abort flag is set
    bool m_cut = false; // from then on, nothing reaches the server
};
