// Instances of the real program on one settings file: each changes settings in a tight loop and
// saves after every change, then closes. Every value counted as saved is in the final file, or a
// later change of that key replaced it; no save fails. Also through a link at app.ini in a
// folder nothing can be made in: the saves take the lock beside the file the link ends at.
#include "tests/support/FileBytes.h"
#include "tests/support/ReadOnlyFolder.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

QString probePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/zk_app_probe");
}

struct Run
{
    QMap<QString, QString> saved; // key -> value at its instance's last good save ("" removed)
    int failed = -1;
    QString err;
};

Run reportOf(QProcess &p)
{
    Run r;
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("failed ")))
            r.failed = line.mid(7).toInt();
        if (!line.startsWith(QLatin1String("saved ")))
            continue;
        const QString entry = line.mid(6);
        if (entry.endsWith(QLatin1String(" removed")))
            r.saved.insert(entry.chopped(8), QString());
        else
            r.saved.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    }
    return r;
}

} // namespace

class tst_SettingsShared : public QObject
{
    Q_OBJECT
private slots:
    void twoInstancesSavingAtOnce();
    void threeInstancesThroughALinkInAReadOnlyFolder();

private:
    // Runs one instance per tag in `root` (its program copied to bin/) on `ini`, all going at
    // once, and checks what each counted as saved against the final file.
    void race(const QString &root, const QString &ini, const QStringList &tags);
};

void tst_SettingsShared::race(const QString &root, const QString &ini, const QStringList &tags)
{
    const int turns = 150;
    const QString exe = root + QStringLiteral("/bin/ZKKalvix");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const int n = tags.size();
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < n; ++i) {
        programs.emplace_back(new QProcess);
        programs[i]->setProcessEnvironment(env);
        programs[i]->start(exe, {QStringLiteral("--race"), tags[i], QString::number(turns)});
    }
    for (auto &p : programs)
        QVERIFY(p->waitForStarted(20000));
    // All wait at their loop's start; then all go at once.
    const auto allReady = [&] {
        for (const QString &tag : tags)
            if (!QFileInfo::exists(root + QStringLiteral("/ready-") + tag))
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allReady(), 60000);
    writeFile(root + QStringLiteral("/go"), QByteArray());
    std::vector<Run> runs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        QVERIFY(programs[i]->waitForFinished(120000));
        runs[i] = reportOf(*programs[i]);
        QVERIFY2(programs[i]->exitStatus() == QProcess::NormalExit && programs[i]->exitCode() == 0,
                 qPrintable(runs[i].err.right(3000)));
    }

    const QVariantMap final = settingsEntries(readAll(ini));
    QCOMPARE(final.value(QStringLiteral("User/kept")).toString(), QStringLiteral("the user's value"));
    QStringList lost;
    for (int i = 0; i < n; ++i) {
        QCOMPARE(runs[i].failed, 0);
        // No failure was said, not even once per cause.
        QVERIFY2(!runs[i].err.contains(QStringLiteral("could not be saved")) &&
                     !runs[i].err.contains(QStringLiteral("read back other bytes")),
                 qPrintable(runs[i].err.right(3000)));
        QCOMPARE(runs[i].saved.value(QStringLiteral("Race/%1/n%2").arg(tags[i]).arg(turns)), QString::number(turns));
        // The instance's own keys are changed by it alone: each is as its last good save left it.
        for (auto it = runs[i].saved.cbegin(); it != runs[i].saved.cend(); ++it) {
            if (it.key() == QLatin1String("Race/shared"))
                continue;
            const bool there = final.contains(it.key());
            if (it.value().isEmpty() ? there : !there || final.value(it.key()).toString() != it.value())
                lost << QStringLiteral("%1: saved %2, finally %3")
                            .arg(it.key(), it.value().isEmpty() ? QStringLiteral("(removed)") : it.value(),
                                 there ? final.value(it.key()).toString() : QStringLiteral("(missing)"));
        }
    }
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
    // The key all change holds the last save's value of one of them.
    const QString shared = final.value(QStringLiteral("Race/shared")).toString();
    bool someones = false;
    for (const Run &r : runs)
        someones = someones || shared == r.saved.value(QStringLiteral("Race/shared"));
    QVERIFY2(someones, qPrintable(shared));
    // No start took another's start for a failed one.
    for (const Run &r : runs)
        QVERIFY2(!r.err.contains(QStringLiteral("skipped")), qPrintable(r.err.right(3000)));
    QCOMPARE(QDir(QFileInfo(QFileInfo(ini).canonicalFilePath()).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("app.ini")});
}

void tst_SettingsShared::twoInstancesSavingAtOnce()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("LocalSet/LocalSet")));
    QVERIFY(QFile::copy(probePath(), root.filePath(QStringLiteral("bin/ZKKalvix"))));
    const QString ini = root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini"));
    writeFile(ini, "[App]\nQss=Dark\n\n[User]\nkept=the user's value\n");
    race(root.path(), ini, {QStringLiteral("a"), QStringLiteral("b")});
}

// app.ini is a link in a folder on a read-only file system, to a file in a folder that can be
// written: no lock can be made beside the link, and none is needed there.
void tst_SettingsShared::threeInstancesThroughALinkInAReadOnlyFolder()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("LocalSet")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("real")));
    QVERIFY(QFile::copy(probePath(), root.filePath(QStringLiteral("bin/ZKKalvix"))));
    const QString target = root.filePath(QStringLiteral("real/app.ini"));
    writeFile(target, "[App]\nQss=Dark\n\n[User]\nkept=the user's value\n");
    const QString folder = root.filePath(QStringLiteral("LocalSet/LocalSet"));
    QVERIFY(QDir().mkpath(folder));
    ReadOnlyFolder readOnly([&target](const QString &where) {
        QFile::link(target, where + QStringLiteral("/app.ini"));
    });
    if (!readOnly.ready())
        QSKIP(qPrintable(readOnly.skipReason()));
    // The program's settings folder is the read-only one.
    QVERIFY(QFile::remove(folder) || QDir(folder).removeRecursively());
    QVERIFY(QFile::link(readOnly.path(), folder));
    const QString ini = folder + QStringLiteral("/app.ini");
    QVERIFY(QFileInfo(ini).isSymLink());
    QVERIFY(!QFile(folder + QStringLiteral("/probe")).open(QIODevice::WriteOnly));
    race(root.path(), ini, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QVERIFY(QFileInfo(ini).isSymLink());
}

QTEST_GUILESS_MAIN(tst_SettingsShared)
#include "tst_settingsshared.moc"
