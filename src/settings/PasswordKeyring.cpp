/*
 * Reads, writes and removes passwords in the system keyring through QtKeychain, without blocking
 * the caller. Each call returns a ticket and stores its Done callback, and finish runs that
 * callback at most once, for whichever comes first: the job's answer, the timeout, or cancel. Jobs
 * run on one shared worker thread that is created on first use and stopped by a post routine when
 * the application object goes. A job's answer is refined by Secret Service queries over D-Bus,
 * which tell locked, missing and collection-less keyrings apart. The answer is then queued back to
 * the application object's thread and dropped if this PasswordKeyring no longer exists.
 */
#include "PasswordKeyring.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

// Maps the job's error to a Status. detail keeps the job's error text except on success, where
// password is filled in; it is empty for writes and removes, because their caller passes an empty
// string.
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

// A locked keyring that cannot ask the user to unlock it finds nothing rather
// than failing; the Secret Service tells whether its default collection is
// locked, so that the user hears the real reason.
bool defaultCollectionLocked()
{
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asks the Secret Service where its "default" alias points. The call blocks the worker thread
    // for at most 2000 ms.
    const QDBusMessage alias = bus.call(
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"))
            << QStringLiteral("default"),
        QDBus::Block, 2000);
    // With no reply or no argument the keyring is taken as not locked, so the job's own status
    // stands.
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty()) {
        return false;
    }
    const QString path = alias.arguments().constFirst().value<QDBusObjectPath>().path();
    // An alias path of "/" means no collection is set as default.
    if (path.isEmpty() || path == QStringLiteral("/")) {
        return false;
    }
    // Reads the collection's Locked property through the standard Properties interface; the value
    // comes back wrapped in a QDBusVariant.
    const QDBusMessage locked
        = bus.call(QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"))
                       << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked"),
                   QDBus::Block, 2000);
    return locked.type() == QDBusMessage::ReplyMessage && !locked.arguments().isEmpty()
        && locked.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// The keyring's thread and the object its jobs belong to, until the
// application object goes. The keyring's calls are asynchronous there, so the
// thread's loop ends at once even when a call still waits for the keyring.
QThread *g_thread = nullptr;
QObject *g_worker = nullptr;

// Runs as a post routine while the application object is destroyed. The worker goes through the
// finished connection made in keyringWorker, and the thread object is deleted only if it stops
// within five seconds.
void stopKeyringThread()
{
    g_thread->quit();
    if (g_thread->wait(5000)) {
        delete g_thread;
    }
    // Both pointers are reset, so a later keyringWorker call starts a new thread.
    g_thread = nullptr;
    g_worker = nullptr;
}

// Creates the thread and worker on the first call and returns the same worker afterwards. Creation
// takes no lock, so it relies on every caller being on one thread.
QObject *keyringWorker()
{
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("keyring"));
        g_worker = new QObject;
        g_worker->moveToThread(g_thread);
        // The worker is deleted on the keyring thread when its loop ends, and the jobs parented to
        // it go with it.
        QObject::connect(g_thread, &QThread::finished, g_worker, &QObject::deleteLater);
        g_thread->start();
        qAddPostRoutine(stopKeyringThread);
    }
    return g_worker;
}

// Whether the Secret Service has a default collection ("login") to keep a
// password in: one without it answers every write with a failure.
bool defaultCollectionExists()
{
    // The same alias lookup as in defaultCollectionLocked, but an unknown answer here counts as
    // present.
    const QDBusMessage alias = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                       QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"))
            << QStringLiteral("default"),
        QDBus::Block, 2000);
    if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty()) {
        return true; // not known: the failure is told as it is
    }
    const QString path = alias.arguments().constFirst().value<QDBusObjectPath>().path();
    return !path.isEmpty() && path != QStringLiteral("/");
}

// Whether a Secret Service is on the session bus at all.
bool secretServiceOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    // NameHasOwner answers with a single bool telling whether any process holds the Secret
    // Service's bus name.
    const QDBusMessage owner = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
            << QStringLiteral("org.freedesktop.secrets"),
        QDBus::Block, 2000);
    return owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty()
        && owner.arguments().constFirst().toBool();
}

} // namespace

PasswordKeyring::PasswordKeyring(QObject *parent)
    : QObject(parent)
{
}

PasswordKeyring::~PasswordKeyring() = default;

PasswordKeyring::Ticket PasswordKeyring::read(const QString &key, int timeoutMs, Done done)
{
    // read, write and remove differ only in the Operation and in whether a password travels with
    // it.
    return start(Operation::Read, key, {}, timeoutMs, std::move(done));
}

PasswordKeyring::Ticket PasswordKeyring::write(const QString &key, const QString &password, int timeoutMs, Done done)
{
    return start(Operation::Write, key, password, timeoutMs, std::move(done));
}

PasswordKeyring::Ticket PasswordKeyring::remove(const QString &key, int timeoutMs, Done done)
{
    return start(Operation::Remove, key, {}, timeoutMs, std::move(done));
}

PasswordKeyring::Ticket PasswordKeyring::start(Operation operation, const QString &key, const QString &password,
                                               int timeoutMs, Done done)
{
    // Done is stored before the job starts, so that the answer, the timeout or cancel can find it
    // by ticket.
    const Ticket ticket = m_nextTicket++;
    m_pending.emplace(ticket, std::move(done));
    // The timer uses this object as its context, so it is dropped when the object goes. If the job
    // answers first, the ticket is gone and finish ignores the timeout; a job that answers after
    // the timeout is ignored the same way.
    QTimer::singleShot(timeoutMs, this, [this, ticket] { finish(ticket, { Status::NoAnswer, {}, {} }); });
    startJob(ticket, operation, key, password);
    return ticket;
}

void PasswordKeyring::startJob(Ticket ticket, Operation operation, const QString &key, const QString &password)
{
    QObject *worker = keyringWorker();
    // Touched only on this thread; the answer may come after this object has gone.
    const QPointer<PasswordKeyring> self(this);
    // The lambda runs queued on the worker thread. It captures copies of key and password, so the
    // caller's strings may change or go at once.
    QMetaObject::invokeMethod(
        worker,
        [self, worker, ticket, operation, key, password] {
            QKeychain::Job *job = nullptr;
            switch (operation) {
            case Operation::Write: {
                // Each job is parented to the worker, so it lives on the keyring thread.
                auto *writeJob = new QKeychain::WritePasswordJob(serviceName(), worker);
                writeJob->setTextData(password);
                job = writeJob;
                break;
            }
            case Operation::Read:
                job = new QKeychain::ReadPasswordJob(serviceName(), worker);
                break;
            case Operation::Remove:
                job = new QKeychain::DeletePasswordJob(serviceName(), worker);
                break;
            }
            // Never the plain-text store QtKeychain offers in place of a keyring.
            job->setInsecureFallback(false);
            // With auto-delete set, the job frees itself after emitting finished, so nothing else
            // holds it.
            job->setAutoDelete(true);
            job->setKey(key);
            // The handler runs on the worker thread, so the blocking D-Bus queries below never
            // stall the caller's thread.
            connect(job, &QKeychain::Job::finished, worker, [self, ticket](QKeychain::Job *finished) {
                const auto *readJob = qobject_cast<QKeychain::ReadPasswordJob *>(finished);
                Result result = resultOf(*finished, readJob ? readJob->textData() : QString());
                // The locked check comes first, then the two checks that only a Failed status
                // gets. For example, Failed with no Secret Service on the bus gives Unavailable;
                // Failed with the service present but a default alias of "/" gives NoCollection.
                const bool mayBeLocked = result.status == Status::NotFound || result.status == Status::Refused
                    || result.status == Status::Failed;
                if (mayBeLocked && defaultCollectionLocked()) {
                    result.status = Status::Locked;
                } else if (result.status == Status::Failed && !secretServiceOnBus()) {
                    result.status = Status::Unavailable;
                } else if (result.status == Status::Failed && !defaultCollectionExists()) {
                    result.status = Status::NoCollection;
                }
                // Hands the result to the application object's thread. self is checked there,
                // because the QPointer is only read on that thread.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, ticket, result] {
                        if (self) {
                            self->finish(ticket, result);
                        }
                    },
                    Qt::QueuedConnection);
            });
            job->start();
        },
        Qt::QueuedConnection);
}

void PasswordKeyring::cancel(Ticket ticket)
{
    // The job keeps running, but its later answer finds no ticket and is dropped; cancelling a
    // ticket that has already finished does nothing.
    finish(ticket, { Status::Cancelled, {}, {} });
}

void PasswordKeyring::finish(Ticket ticket, const Result &result)
{
    // An unknown ticket, one already answered, timed out or cancelled, is ignored, which is what
    // keeps each callback to one call.
    const auto found = m_pending.constFind(ticket);
    if (found == m_pending.constEnd()) {
        return;
    }
    // Done is copied and erased before it is called, so a callback that cancels or starts another
    // request does not see this ticket again.
    const Done done = found.value();
    m_pending.erase(found);
    done(result);
}

QString PasswordKeyring::keyFor(const QString &user, const QString &hostAndPort)
{
    // For example, user "u" on "host:21" gives "u@host:21".
    return user + u'@' + hostAndPort;
}

QString PasswordKeyring::reportFor(const Result &result)
{
    // Ok and NotFound give empty text, because there is nothing to tell the user.
    switch (result.status) {
    case Status::Ok:
    case Status::NotFound:
        return {};
    case Status::Locked:
        return QStringLiteral("システムのキーリングがロックされています。");
    case Status::NoCollection:
        return QStringLiteral("システムのキーリングに、パスワードを入れる既定のキーリング（「ログイン」）がありません。"
                              "「パスワードと鍵」（Seahorse）などで既定のキーリングを作ってください。");
    case Status::Refused:
        return QStringLiteral(
            "システムのキーリングが使えませんでした（ロックされているか、使うことが拒否されました）。");
    case Status::Unavailable:
        return QStringLiteral("システムのキーリングが見つかりません（GNOME KeyringやKWalletが動いていません）。");
    case Status::NoAnswer:
        return QStringLiteral("システムのキーリングが応答しません。");
    case Status::Cancelled:
        return QStringLiteral("システムのキーリングの操作を中止しました。");
    case Status::Failed:
        break;
    }
    // Only here is the keyring's own (English) reason of use: after the words.
    QString text = QStringLiteral("システムのキーリングが使えませんでした。");
    // Failed is the only status whose report adds the keyring's own reason, on a line after the
    // fixed words.
    if (!result.detail.isEmpty()) {
        text += QStringLiteral("\r\n（キーリングの応答：%1）").arg(result.detail);
    }
    return text;
}
