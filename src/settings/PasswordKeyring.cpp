#include "PasswordKeyring.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

PasswordKeyring::Result resultOf(const QKeychain::Job &job, const QString &password)
{
    PasswordKeyring::Result result;
    result.detail = job.errorString();
    switch (job.error()) {
    case QKeychain::NoError:
        result.status = PasswordKeyring::Status::Ok;
        result.password = password;
        result.detail.clear();
        break;
    case QKeychain::EntryNotFound:
        result.status = PasswordKeyring::Status::NotFound;
        break;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        result.status = PasswordKeyring::Status::Refused;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        result.status = PasswordKeyring::Status::Unavailable;
        break;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError:
        result.status = PasswordKeyring::Status::Failed;
        break;
    }
    return result;
}

} // namespace

PasswordKeyring::PasswordKeyring(QObject *parent)
    : QObject(parent)
    , m_worker(new QObject)
{
    m_thread.setObjectName(QStringLiteral("keyring"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

PasswordKeyring::~PasswordKeyring()
{
    m_pending.clear();
    m_thread.quit();
    // The keyring's calls are asynchronous on that thread, so its loop ends at
    // once even when a call is still waiting for the keyring.
    m_thread.wait(5000);
}

PasswordKeyring::Ticket PasswordKeyring::read(const QString &key, int timeoutMs, Done done)
{
    return start(key, std::nullopt, timeoutMs, std::move(done));
}

PasswordKeyring::Ticket PasswordKeyring::write(const QString &key, const QString &password, int timeoutMs, Done done)
{
    return start(key, password, timeoutMs, std::move(done));
}

PasswordKeyring::Ticket PasswordKeyring::start(const QString &key, const std::optional<QString> &password,
                                               int timeoutMs, Done done)
{
    const Ticket ticket = m_nextTicket++;
    m_pending.insert(ticket, std::move(done));
    QTimer::singleShot(timeoutMs, this, [this, ticket] { finish(ticket, { Status::NoAnswer, {}, {} }); });
    QMetaObject::invokeMethod(
        m_worker,
        [this, ticket, key, password] {
            QKeychain::Job *job = nullptr;
            if (password) {
                auto *writeJob = new QKeychain::WritePasswordJob(serviceName(), m_worker);
                writeJob->setTextData(*password);
                job = writeJob;
            } else {
                job = new QKeychain::ReadPasswordJob(serviceName(), m_worker);
            }
            // Never the plain-text store QtKeychain offers in place of a keyring.
            job->setInsecureFallback(false);
            job->setAutoDelete(true);
            job->setKey(key);
            connect(job, &QKeychain::Job::finished, m_worker, [this, ticket](QKeychain::Job *finished) {
                const auto *readJob = qobject_cast<QKeychain::ReadPasswordJob *>(finished);
                const Result result = resultOf(*finished, readJob ? readJob->textData() : QString());
                QMetaObject::invokeMethod(
                    this, [this, ticket, result] { finish(ticket, result); }, Qt::QueuedConnection);
            });
            job->start();
        },
        Qt::QueuedConnection);
    return ticket;
}

void PasswordKeyring::cancel(Ticket ticket)
{
    finish(ticket, { Status::Cancelled, {}, {} });
}

void PasswordKeyring::finish(Ticket ticket, const Result &result)
{
    const auto found = m_pending.constFind(ticket);
    if (found == m_pending.constEnd()) {
        return;
    }
    const Done done = found.value();
    m_pending.erase(found);
    done(result);
}

QString PasswordKeyring::keyFor(const QString &user, const QString &hostAndPort)
{
    return user + u'@' + hostAndPort;
}

QString PasswordKeyring::reportFor(const Result &result)
{
    QString text;
    switch (result.status) {
    case Status::Ok:
    case Status::NotFound:
        return {};
    case Status::Refused:
        text = QStringLiteral(
            "システムのキーリングが使えませんでした（ロックされているか、使うことが拒否されました）。");
        break;
    case Status::Unavailable:
        text = QStringLiteral("システムのキーリングが見つかりません（GNOME Keyring や KWallet が動いていません）。");
        break;
    case Status::NoAnswer:
        text = QStringLiteral("システムのキーリングが応答しません。");
        break;
    case Status::Cancelled:
        text = QStringLiteral("システムのキーリングの操作を中止しました。");
        break;
    case Status::Failed:
        text = QStringLiteral("システムのキーリングが使えませんでした。");
        break;
    }
    if (!result.detail.isEmpty()) {
        text += QStringLiteral("\r\n（%1）").arg(result.detail);
    }
    return text;
}
