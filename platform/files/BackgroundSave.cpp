#include "platform/files/BackgroundSave.h"

#include "platform/files/GuardedFile.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

namespace ZKfile {

namespace {

// Their own pool, so that the application's end waits for file work only.
QThreadPool &filePool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

bool saveWhole(const QString &path, const QByteArray &data)
{
    return GuardedFile::saveWhole(path, data) == GuardedFile::Status::Ok;
}

void saveInBackground(const QString &path, const QByteArray &data, QObject *context, Done done, Writer writer)
{
    if (!writer)
        writer = saveWhole;
    runInBackground(context, [path, data, writer = std::move(writer)] { return writer(path, data); }, std::move(done));
}

void runInBackground(QObject *context, std::function<bool()> work, Done done)
{
    using Outcome = QPair<bool, QString>;
    // The watcher is the context's child: it reports in the context's thread, and not at all
    // once the context is gone.
    auto *watcher = new QFutureWatcher<Outcome>(context);
    QObject::connect(watcher, &QFutureWatcher<Outcome>::finished, watcher, [watcher, done = std::move(done)] {
        const Outcome outcome = watcher->result();
        watcher->deleteLater();
        if (done)
            done(outcome.first, outcome.second);
    });
    watcher->setFuture(QtConcurrent::run(&filePool(), [work = std::move(work)] {
        const bool ok = work();
        // The cause is the worker thread's own: taken before the thread runs anything else.
        return Outcome(ok, ok ? QString() : GuardedFile::lastFailure());
    }));
}

bool waitForBackgroundWork(int ms)
{
    return filePool().waitForDone(ms);
}

} // namespace ZKfile
