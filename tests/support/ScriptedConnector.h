/*
 * Each log-in goes through a Client made by newClient, which locks the connector's mutex, appends
 * an Attempt and takes the front of the scripted answer queue. When the queue is empty it uses a
 * stock success. A successful log-in gets a Session that forwards every call to the one shared
 * ScriptedFtpSession, so files and folders written in one session are seen by the next. Tests
 * script answers before connecting and read attempts() afterwards, possibly while a worker thread
 * is logging in.
 */
#pragma once

#include "ScriptedFtpSession.h"

#include <QMutex>
#include <deque>
#include <memory>

// A transport for the flows above it: each log-in answers from a script
// (a failure with its question, or success), and a successful one opens a
// session on one scripted site that outlives every session, so that a test
// sees what reached it. Every attempt is recorded with what it was given.
class ScriptedConnector final : public FtpConnector
{
public:
    // One record per connect call; keyFile is whatever setPrivateKeyFile last gave that same
    // client, empty if it was never called.
    struct Attempt
    {
        FtpEndpoint endpoint;
        QString user;
        QString password;
        QString keyFile;
    };

    // The default makes a fresh, empty site; passing one in lets the test keep its own handle on
    // it.
    explicit ScriptedConnector(std::shared_ptr<ScriptedFtpSession> site = std::make_shared<ScriptedFtpSession>())
        : m_site(std::move(site))
    {
    }

    ScriptedFtpSession &site() const { return *m_site; }
    // The answers of the next log-ins; success when none is left.
    void scriptLogins(std::deque<FtpResult> answers)
    {
        // Replaces any answers still left, rather than appending to them; connect takes the same
        // lock, so it sees either the old queue or the new one.
        const QMutexLocker lock(&m_mutex);
        m_answers = std::move(answers);
    }
    // Returns a copy, so the caller can read it after the lock is released while further log-ins
    // go on.
    QList<Attempt> attempts() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_attempts;
    }

    // The client holds a reference to this connector, so the connector must outlive every client
    // and every session it hands out.
    std::unique_ptr<FtpClient> newClient() override { return std::make_unique<Client>(*this); }

private:
    // Forwards to the site, which the connector keeps.
    class Session final : public FtpSession
    {
    public:
        // Holds a plain reference, so the site must stay alive while the session is in use.
        explicit Session(ScriptedFtpSession &site)
            : m_site(site)
        {
        }
        FtpResult findFiles(QList<FtpEntry> &entries) override { return m_site.findFiles(entries); }
        FtpResult currentDirectory(QString &directory) override { return m_site.currentDirectory(directory); }
        FtpResult setCurrentDirectory(const QByteArray &name) override { return m_site.setCurrentDirectory(name); }
        FtpResult createDirectory(const QByteArray &name) override { return m_site.createDirectory(name); }
        FtpResult putFile(const QString &localPath, const QByteArray &remoteName, TransferType type) override
        {
            return m_site.putFile(localPath, remoteName, type);
        }
        FtpResult getFile(const QByteArray &remoteName, QByteArray &data, qsizetype maxBytes) override
        {
            return m_site.getFile(remoteName, data, maxBytes);
        }
        FtpResult fileSize(const QByteArray &remoteName, qint64 &size) override
        {
            return m_site.fileSize(remoteName, size);
        }
        FtpResult command(const QByteArray &commandText) override { return m_site.command(commandText); }
        FtpResult changeMode(const QByteArray &remoteName, int mode) override
        {
            return m_site.changeMode(remoteName, mode);
        }
        FtpResult renameFile(const QByteArray &from, const QByteArray &to) override
        {
            return m_site.renameFile(from, to);
        }
        FtpResult removeFile(const QByteArray &remoteName) override { return m_site.removeFile(remoteName); }
        FtpResult removeDirectory(const QByteArray &name) override { return m_site.removeDirectory(name); }
        FtpResult findAllFiles(QList<FtpEntry> &entries) override { return m_site.findAllFiles(entries); }
        FtpProtection protection() const override { return m_site.protection(); }

    private:
        ScriptedFtpSession &m_site;
    };

    class Client final : public FtpClient
    {
    public:
        explicit Client(ScriptedConnector &connector)
            : m_connector(connector)
        {
        }
        void setAbortFlag(const std::atomic<bool> *) override { }
        void setTrustFiles(const FtpTrustFiles &) override { }
        // Only the key file is kept, for the Attempt record; the abort flag and the trust files
        // have no effect here.
        void setPrivateKeyFile(const QString &path) override { m_keyFile = path; }
        std::unique_ptr<FtpSession> connect(const FtpEndpoint &endpoint, const QString &user, const QString &password,
                                            FtpResult &result) override
        {
            const QMutexLocker lock(&m_connector.m_mutex);
            m_connector.m_attempts << Attempt { endpoint, user, password, m_keyFile };
            // Success is the default; scripting {failure} makes the first log-in fail and the
            // second one succeed.
            result = FtpResult::success("230 Logged in.");
            if (!m_connector.m_answers.empty()) {
                result = m_connector.m_answers.front();
                m_connector.m_answers.pop_front();
            }
            // A failed answer opens no session; the caller sees the scripted failure in result.
            if (!result.ok) {
                return nullptr;
            }
            return std::make_unique<Session>(*m_connector.m_site);
        }

    private:
        ScriptedConnector &m_connector;
        QString m_keyFile;
    };

    std::shared_ptr<ScriptedFtpSession> m_site;
    // Mutable so that the const attempts() can take the lock.
    mutable QMutex m_mutex;
    std::deque<FtpResult> m_answers;
    QList<Attempt> m_attempts;
};
