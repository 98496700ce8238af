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

void saveInBackground(const QString &path, const QByteArray &data, QObject *context, std::function<void(bool ok)> done,
                      Writer writer)
{
    if (!writer)
        writer = saveWhole;
    runInBackground(context, [path, data, writer = std::move(writer)] { return writer(path, data); }, std::move(done));
}

void runInBackground(QObject *context, std::function<bool()> work, std::function<void(bool ok)> done)
{
    // The watcher is the context's child: it reports in the context's thread, and not at all
    // once the context is gone.
    auto *watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QFutureWatcher<bool>::finished, watcher, [watcher, done = std::move(done)] {
        const bool ok = watcher->result();
        watcher->deleteLater();
        if (done)
            done(ok);
    });
    watcher->setFuture(QtConcurrent::run(&filePool(), [work = std::move(work)] { return work(); }));
}

bool waitForBackgroundWork(int ms)
{
    return filePool().waitForDone(ms);
}

} // namespace ZKfile
