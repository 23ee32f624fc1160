#include "WorkerHost.h"

#include "FtpSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>

// Hears the installer on the worker thread and hands each event to the
// listener on the host's thread.
class WorkerHost::InstallRelay final : public InstallObserver
{
public:
    InstallRelay(FtpWorker *worker, std::shared_ptr<InstallObserver> listener)
        : m_worker(worker)
        , m_listener(std::move(listener))
    {
    }
    void colorsUsed(const ColorSet &colors) override
    {
        m_worker->report([listener = m_listener, colors] { listener->colorsUsed(colors); });
    }
    void mailAddressRefused() override
    {
        m_worker->report([listener = m_listener] { listener->mailAddressRefused(); });
    }
    void stepStarted(InstallStep step, const QString &file) override
    {
        m_worker->report([listener = m_listener, step, file] { listener->stepStarted(step, file); });
    }

private:
    FtpWorker *m_worker;
    // Only used on the host's thread (the worker's reports die with the host).
    std::shared_ptr<InstallObserver> m_listener;
};

WorkerHost::WorkerHost(FtpConnector &ftp, const FtpTrustFiles &trustFiles, QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_worker(new FtpWorker(ftp))
{
    m_thread->setObjectName(QStringLiteral("ftp"));
    m_worker->setTrustFiles(trustFiles);
    // Queued: what the worker reports runs here, and not at all once the
    // host is gone.
    connect(m_worker, &FtpWorker::reported, this, [](const std::function<void()> &show) { show(); });
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

WorkerHost::~WorkerHost()
{
    m_closing = true;
    m_worker->cancel();
    // Whichever comes second, this destructor or the end of the thread,
    // deletes the worker.
    auto second = std::make_shared<std::atomic<bool>>(false);
    FtpWorker *worker = m_worker;
    QThread *thread = m_thread;
    connect(
        thread, &QThread::finished, thread,
        [worker, second] {
            if (second->exchange(true)) {
                delete worker;
            }
        },
        Qt::DirectConnection);
    // After the work under way: closing the session sends QUIT, whose reply
    // curl waits for no longer than its response time-out.
    QMetaObject::invokeMethod(
        worker,
        [worker, thread] {
            worker->closeSession();
            thread->quit();
        },
        Qt::QueuedConnection);
    thread->wait(QDeadlineTimer(kThreadEndMs));
    if (second->exchange(true)) {
        thread->wait();
        delete worker;
        delete thread;
    }
    // Otherwise the thread still waits on the network; it ends on its own and
    // deletes the worker then. Its QThread is left: deleting it now would end
    // the program. What the worker still reports goes nowhere.
    m_worker = nullptr;
    m_thread = nullptr;
}

void WorkerHost::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void WorkerHost::stopForClose()
{
    if (!m_busy) {
        return;
    }
    m_closing = true;
    m_worker->cancel();
    QElapsedTimer timer;
    timer.start();
    // The result comes back as an event; user input waits meanwhile.
    while (m_busy && timer.elapsed() < kStopWaitMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        QThread::msleep(5);
    }
    m_closing = false;
}

void WorkerHost::closeSession()
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->closeSession(); }, Qt::QueuedConnection);
}

std::shared_ptr<InstallObserver> WorkerHost::relayTo(std::shared_ptr<InstallObserver> listener)
{
    return std::make_shared<InstallRelay>(m_worker, std::move(listener));
}
