// Two instances of the real program on one settings file: each changes settings in a tight
// loop and saves after every change, then closes. Every value either counted as saved is in the
// final file, or a later change of that key replaced it; no save fails.
#include "tests/support/FileBytes.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QtTest>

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
};

void tst_SettingsShared::twoInstancesSavingAtOnce()
{
    const int turns = 150;
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("LocalSet/LocalSet")));
    const QString exe = root.filePath(QStringLiteral("bin/ZKKalvix"));
    QVERIFY(QFile::copy(probePath(), exe));
    const QString ini = root.filePath(QStringLiteral("LocalSet/LocalSet/app.ini"));
    writeFile(ini, "[App]\nQss=Dark\n\n[User]\nkept=the user's value\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList tags{QStringLiteral("a"), QStringLiteral("b")};
    QProcess programs[2];
    for (int i = 0; i < 2; ++i) {
        programs[i].setProcessEnvironment(env);
        programs[i].start(exe, {QStringLiteral("--race"), tags[i], QString::number(turns)});
    }
    for (QProcess &p : programs)
        QVERIFY(p.waitForStarted(20000));
    // Both wait at their loop's start; then both go at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(root.filePath(QStringLiteral("ready-a"))) &&
                                 QFileInfo::exists(root.filePath(QStringLiteral("ready-b"))),
                             60000);
    writeFile(root.filePath(QStringLiteral("go")), QByteArray());
    Run runs[2];
    for (int i = 0; i < 2; ++i) {
        QVERIFY(programs[i].waitForFinished(120000));
        runs[i] = reportOf(programs[i]);
        QVERIFY2(programs[i].exitStatus() == QProcess::NormalExit && programs[i].exitCode() == 0,
                 qPrintable(runs[i].err.right(3000)));
    }

    const QVariantMap final = settingsEntries(readAll(ini));
    QCOMPARE(final.value(QStringLiteral("User/kept")).toString(), QStringLiteral("the user's value"));
    QStringList lost;
    for (int i = 0; i < 2; ++i) {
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
    // The key both change holds the last save's value of one of them.
    const QString shared = final.value(QStringLiteral("Race/shared")).toString();
    QVERIFY2(shared == runs[0].saved.value(QStringLiteral("Race/shared")) ||
                 shared == runs[1].saved.value(QStringLiteral("Race/shared")),
             qPrintable(shared));
    // Neither start took the other's start for a failed one.
    for (const Run &r : runs)
        QVERIFY2(!r.err.contains(QStringLiteral("skipped")), qPrintable(r.err.right(3000)));
    QCOMPARE(QDir(root.filePath(QStringLiteral("LocalSet/LocalSet"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("app.ini")});
}

QTEST_GUILESS_MAIN(tst_SettingsShared)
#include "tst_settingsshared.moc"
