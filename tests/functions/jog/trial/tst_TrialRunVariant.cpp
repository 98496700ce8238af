// The trial run on a drive whose jog speed register (Pn304) has ZK_SPEED_DECIMALS decimals,
// with ZK_AXES axes: the pages, and the speed jog's scaling of edited, continuous and read
// speeds.

#include "device/widgets/BaseMutiAxisWidget.h"
#include "device/widgets/FormFields.h"
#include "tests/functions/jog/trial/TrialRig.h"

#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTemporaryDir>

namespace {

// Copies the sample database with Pn304 given `decimals`; empty on failure.
QString databaseWithDecimals(const QTemporaryDir &dir, int decimals)
{
    const QString source = qEnvironmentVariable("ZK_SAMPLE_DATABASE");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    int changed = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        // Keeps the folder layout: a file at sub/x.json under the source lands at sub/x.json under
        // the temporary folder. The folders are made first because opening a file for writing does
        // not create them.
        const QString target = dir.path() + QDir(source).relativeFilePath(path).prepend('/');
        QDir().mkpath(QFileInfo(target).path());
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = in.readAll();
        // Files without the .json ending are copied byte for byte; JSON files are parsed and
        // written out again, even when they hold no Pn304.
        if (path.endsWith(QLatin1String(".json"))) {
            QJsonObject root = QJsonDocument::fromJson(bytes).object();
            QJsonArray tables = root.value(QStringLiteral("TableList")).toArray();
            for (int t = 0; t < tables.size(); ++t) {
                QJsonObject table = tables.at(t).toObject();
                QJsonArray params = table.value(QStringLiteral("ParamList")).toArray();
                for (int p = 0; p < params.size(); ++p) {
                    QJsonObject param = params.at(p).toObject();
                    QJsonObject base = param.value(QStringLiteral("BaseAttribute")).toObject();
                    if (base.value(QStringLiteral("ID")).toString() != QLatin1String("Pn304"))
                        continue;
                    // The count is stored as a string, so 2 becomes "2". Qt's JSON containers are
                    // values, so the edited object is put back level by level: base, param,
                    // params, table, tables, root. Leaving out one step would lose the change.
                    base.insert(QStringLiteral("Decimals"), QString::number(decimals));
                    param.insert(QStringLiteral("BaseAttribute"), base);
                    params.replace(p, param);
                    ++changed;
                }
                table.insert(QStringLiteral("ParamList"), params);
                tables.replace(t, table);
            }
            root.insert(QStringLiteral("TableList"), tables);
            bytes = QJsonDocument(root).toJson();
        }
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return {};
    }
    // A database without Pn304 counts as a failure; otherwise the tests would run on a copy whose
    // decimals were never set.
    return changed > 0 ? dir.path() : QString();
}

} // namespace

class tst_TrialRunVariant : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first and the database folder outlives the rig that
    // was opened on it.
    TrialRig t;

    // Pn304 writes since frame `from` on an axis, as raw values.
    QList<quint32> speedWrites(int from, int axis) const
    {
        // Writes stay in the order the drive saw them, and repeats are kept, so comparing with a
        // one-element list also catches a second write.
        QList<quint32> out;
        for (const SimAccess &a : t.drive()->accessesSince(from))
            if (a.write && a.axis == axis && a.area == RegArea_PnEEPROM && a.index == 0x304)
                out << a.value;
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const QString db = databaseWithDecimals(dir, ZK_SPEED_DECIMALS);
        QVERIFY(!db.isEmpty());
        // The folder is set through the options callback, which holds its own copy of db.
        QVERIFY(t.open(ZK_AXES, [db](SimLauncher::Options &o) { o.databaseFolder = db; }));
        t.trial->widget()->resize(1600, 900);
        t.trial->widget()->show();
        qobject_cast<BaseMutiAxisWidget *>(t.trial->widget().data())->pushButton_all->click();
    }

    // Runs after each test function and each data row, also after a failed check, so a jog left on
    // does not reach the next one.
    void cleanup() { t.stopJogs(); }

    void pages()
    {
        QCOMPARE(t.trial->pages().size(), ZK_AXES);
        for (int axis = 0; axis < ZK_AXES; ++axis) {
            TrailRunAxisFunc *page = t.page(axis);
            QCOMPARE(page->axisNumber(), axis);
            QCOMPARE(page->comboBox->currentData().toInt(), int(TrailRunFunc::Speed));
            QCOMPARE(page->panel(TrailRunFunc::Torque), t.torque(axis)->widget().data());
            QCOMPARE(page->panel(TrailRunFunc::Speed), t.speed(axis)->widget().data());
            QCOMPARE(page->panel(TrailRunFunc::Position), t.program(axis)->widget().data());
            QVERIFY(!page->panel(TrailRunFunc::Speed)->isHidden());
            QCOMPARE(t.speed(axis)->decimals(), ZK_SPEED_DECIMALS);
            QCOMPARE(t.speed(axis)->form()->doubleSpinBox_speed->decimals(), ZK_SPEED_DECIMALS);
        }
        // Only the last axis's change reaches its own tasks.
        const int last = ZK_AXES - 1;
        // Both axes are started first, so the state of axis 0 can show that it was left alone.
        // This needs at least two axes: with one, the last two checks would expect both 0 and 2
        // from the same axis.
        QVERIFY(t.startSpeed(0));
        QVERIFY(t.startSpeed(last));
        t.selectMode(last, TrailRunFunc::Torque);
        QCOMPARE(t.task(Task_Jog)->getState(last), 0);
        QCOMPARE(t.task(Task_Jog)->getState(0), 2);
    }

    void scaling_data()
    {
        QTest::addColumn<double>("shown");
        QTest::addColumn<quint32>("raw");
        // The default rows fit two decimals only. 0.29 * 100 is slightly below 29 in double
        // arithmetic, so a conversion that truncates would send 28.
        switch (ZK_SPEED_DECIMALS) {
        case 0:
            QTest::newRow("123") << 123.0 << 123u;
            QTest::newRow("10000") << 10000.0 << 10000u;
            break;
        case 1:
            QTest::newRow("123.4") << 123.4 << 1234u;
            QTest::newRow("0.3") << 0.3 << 3u;
            break;
        default:
            QTest::newRow("0.29") << 0.29 << 29u;
            QTest::newRow("99.99") << 99.99 << 9999u;
            break;
        }
    }

    // The edited speed, the continuous run's speed and a read value share one scale.
    void scaling()
    {
        QFETCH(double, shown);
        QFETCH(quint32, raw);
        const int axis = ZK_AXES - 1;
        QVERIFY(t.startSpeed(axis));
        JogFuncWin *w = t.speed(axis)->form();
        w->doubleSpinBox_speed->setValue(shown);
        // Taken after setValue, which does not emit editingFinished, so the write counted below
        // follows the signal emitted by hand.
        int from = t.drive()->frameCount();
        emit w->doubleSpinBox_speed->editingFinished();
        QTRY_COMPARE(speedWrites(from, axis), QList<quint32>{raw});

        from = t.drive()->frameCount();
        w->pushButton_rev->click();
        QTRY_COMPARE(speedWrites(from, axis), QList<quint32>{raw});
        QCOMPARE(t.task(Task_Jog)->getState(axis), 3);
        w->pushButton_stop->click();

        // A value read from the drive is shown in the editor's unit, and not sent back. The
        // entry the run sent is the drive's once a read brings it; then the editor follows.
        from = t.drive()->frameCount();
        // The first raw equals what the editor already shows, so only the step to 0 and back
        // proves that it follows the drive: with two decimals 0.29, 0.0, 0.29.
        for (const quint32 value : {raw, 0u, raw}) {
            t.drive()->setValue(axis, RegArea_Pn, 0x304, value);
            QVERIFY(t.r.commu()->ReadOneParam(quint8(axis), RegArea_Pn, 0x304, CommuIF::DFPriority_Normal, 5000));
            QTRY_COMPARE(t.speed(axis)->fields()->origin(w->doubleSpinBox_speed), FormFields::FromDrive);
            QTRY_COMPARE(w->doubleSpinBox_speed->value(), value ? shown : 0.0);
        }
        // A missing write cannot be polled for, so a fixed pause gives a delayed one time to
        // appear. The count starts before the loop and covers all three reads.
        QTest::qWait(100);
        QCOMPARE(speedWrites(from, axis), QList<quint32>());
    }
};

QTEST_MAIN(tst_TrialRunVariant)
#include "tst_TrialRunVariant.moc"
