#pragma once

#include "FtpWorker.h"

#include <QObject>
#include <functional>
#include <memory>

class FtpConnector;
class QThread;
struct FtpTrustFiles;

// The FtpWorker of a page on a thread of its own: runs one piece of work
// there at a time and brings its result back to this object's thread, where
// the page shows it. Closing stops the work, waits for it within bounds, and
// leaves a thread still waiting on the network to end on its own.
class WorkerHost final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkerHost)

public:
    WorkerHost(FtpConnector &ftp, const FtpTrustFiles &trustFiles, QObject *parent = nullptr);
    // Stops the work under way; waits at most kThreadEndMs for the thread.
    ~WorkerHost() override;

    // Runs job on the worker thread, then done with its result on this one,
    // unless the host is closing by then. Busy until the result has come.
    template<typename Result> void start(std::function<Result(FtpWorker &)> job, std::function<void(Result)> done);

    // A piece of work is under way: worker work, or other work of the page's
    // that it marks so.
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    // Results that still come are not shown.
    bool isClosing() const { return m_closing; }

    // The work under way ends within a second.
    void cancel() { m_worker->cancel(); }
    // Stops the work under way and waits, at most kStopWaitMs, until its
    // result has come; nothing it says meanwhile is shown.
    void stopForClose();
    // Logs out once the work under way has ended.
    void closeSession();

    // An observer for the worker thread that hands each event to listener on
    // this thread, in order, without waiting for it there.
    std::shared_ptr<InstallObserver> relayTo(std::shared_ptr<InstallObserver> listener);

    // How long closing waits for the work under way, then for the thread.
    static constexpr int kStopWaitMs = 2000;
    static constexpr int kThreadEndMs = 3000;

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    class InstallRelay;

    QThread *m_thread = nullptr; // deleted once it has ended, see ~WorkerHost
    FtpWorker *m_worker = nullptr; // lives on m_thread
    bool m_busy = false;
    bool m_closing = false;
};

template<typename Result>
void WorkerHost::start(std::function<Result(FtpWorker &)> job, std::function<void(Result)> done)
{
    setBusy(true);
    m_worker->rearm();
    FtpWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker, job = std::move(job), done = std::move(done)] {
            Result result = job(*worker);
            worker->report([this, result = std::move(result), done] {
                setBusy(false);
                if (!m_closing) {
                    done(result);
                }
            });
        },
        Qt::QueuedConnection);
}
