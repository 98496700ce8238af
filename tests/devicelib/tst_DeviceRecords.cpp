/*
 * Checks the lookup tables for drive tasks, families and bus types, and the binary form in which
 * device identity and parameter files are streamed. The stream tests write a record into a byte
 * array, read it back and compare, and one builds the expected bytes by hand to fix the layout.
 * The last tests feed cut-off data and false counts, where the reader must report an error and
 * leave the cell list empty. A small sequential device lets them also cover input whose size
 * cannot be known beforehand.
 */
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/records/S_ServoBaseInfo.h"

#include <QBuffer>
#include <QtTest>

namespace {

// Nearly every field gets a distinct value, so that two fields swapped in the stream would show
// up.
S_ServoBaseInfo sampleInfo()
{
    S_ServoBaseInfo i;
    i.valid = true;
    i.servoModelId = 0x1234;
    i.firmVersion = 0x010203;
    i.axisNum = 2;
    i.serialNumber = QStringLiteral("SN-0001");
    i.sampTime = 625;
    i.sampLlim = 1;
    i.sampUlim = 64;
    i.maxTrcBuffSize = 8000;
    for (int a = 0; a < 4; ++a) {
        // Torque runs from 300 to 303 and speed from 6000 to 6003, which exposes a mixed-up axis
        // as well as a mixed-up limit.
        i.maxTorque[a] = qint16(300 + a);
        i.maxSpeed[a] = qint16(6000 + a);
    }
    i.controllerName = QStringLiteral("ZK-CTRL");
    i.family = 0;
    i.busType = 3;
    // not streamed
    i.prmVersion = 11;
    i.bootVersion = 12;
    i.isBoot = true;
    return i;
}

// A device that reports no size, as a pipe or socket does.
class SequentialBuffer : public QIODevice
{
public:
    explicit SequentialBuffer(const QByteArray &data) : m_data(data) {}
    // For a sequential device Qt offers no meaningful total size, so a reader cannot compare a
    // count with the bytes that remain.
    bool isSequential() const override { return true; }

protected:
    // Hands out at most what is left and 0 at the end, so m_pos cannot pass the data. QDataStream
    // takes a short read as reading past the end.
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_data.size()) - m_pos);
        memcpy(data, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    // Read-only: every write reports failure.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

} // namespace

class tst_DeviceRecords : public QObject
{
    Q_OBJECT
private slots:
    void taskTable()
    {
        QCOMPARE(g_DriveTaskMap.size(), 37);
        // IDs 0 to 37 are 38 numbers; without 36 they give the 37 entries counted above.
        for (int id = 0; id <= 37; ++id)
            QCOMPARE(g_DriveTaskMap.contains(id), id != 36);
        QList<int> notTrace;
        for (auto it = g_DriveTaskMap.begin(); it != g_DriveTaskMap.end(); ++it)
            if (!it.value().traceCompatible)
                notTrace << it.key();
        // The comparison needs ascending keys during iteration, since the IDs are collected in the
        // order they are met.
        QCOMPARE(notTrace, (QList<int>{5, 7, 15, 26, 34}));

        // Looking up an absent ID gives a record of zeros and no error. Callers need contains() to
        // tell it from a real task.
        const S_DriveTaskInfo missing = g_DriveTaskMap.value(36);
        QCOMPARE(missing.cmdCode, 0);
        QCOMPARE(missing.type, 0);
        QVERIFY(!missing.traceCompatible && !missing.secondFlag && missing.name.isEmpty());

        const S_DriveTaskInfo jog = g_DriveTaskMap.value(Task_Jog);
        QCOMPARE(jog.cmdCode, 0x1002);
        QCOMPARE(jog.type, 1);
        QCOMPARE(jog.name, QString::fromUtf8("点动"));
        // Idle carries -1, which keeps it distinct from the 0 of an absent record.
        QCOMPARE(g_DriveTaskMap.value(Task_Idle).cmdCode, -1);
        QCOMPARE(g_DriveTaskMap.value(Task_Monitor).name, QString::fromUtf8("监视"));
        QCOMPARE(g_DriveTaskMap.value(Task_MultiTurnClear).cmdCode, 0x1008);
        QCOMPARE(g_DriveTaskMap.value(Task_TriggerTrace).cmdCode, 0x200A);
        QVERIFY(g_DriveTaskMap.value(Task_TriggerTrace).secondFlag);
        QCOMPARE(g_DriveTaskMap.value(Task_CurrentZeroManual).type, 2);
        // This text differs from the enumerator's spelling, so names cannot be derived from the
        // identifiers.
        QCOMPARE(g_DriveTaskMap.value(Task_FullClosedFbkPulseCounterClear).name,
                 QStringLiteral("Task_FullClosed_loopFeedbackPulseCounterPurge"));
        int second = 0;
        for (const S_DriveTaskInfo &r : g_DriveTaskMap.map())
            second += r.secondFlag;
        QCOMPARE(second, 6); // 5, 7, 20, 33, 34, 35
    }

    void familyAndCommuNames()
    {
        QCOMPARE(g_DriveFamilyCodes.value(0), QStringLiteral("P4"));
        QCOMPARE(g_DriveFamilyCodes.value(1), QStringLiteral("TW"));
        QCOMPARE(g_CommuTypeNames.value(0), QString::fromUtf8("AP 脉冲型"));
        QCOMPARE(g_CommuTypeNames.value(3), QString::fromUtf8("EtherCAT 总线型"));
        // Types 1 and 2 share one display name, so the name cannot be turned back into the type.
        QCOMPARE(g_CommuTypeNames.value(2), g_CommuTypeNames.value(1));
    }

    void defaultIdentityStream()
    {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << S_ServoBaseInfo();
        }
        QByteArray expect;
        {
            // Written value by value without the operator under test, so a change of order or
            // width in that operator fails even if its reader changes along with it.
            QDataStream out(&expect, QIODevice::WriteOnly);
            out << false << qint32(0) << qint32(0) << qint32(0) << QString();
            // Twelve 16-bit values: four sampling and buffer fields, then a speed and a torque
            // limit for each of four axes.
            for (int i = 0; i < 12; ++i)
                out << qint16(0);
            out << QStringLiteral("unknown") << qint32(1) << qint32(0);
        }
        QCOMPARE(bytes, expect);
    }

    void identityRoundTrip()
    {
        const S_ServoBaseInfo src = sampleInfo();
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << src;
        }
        S_ServoBaseInfo dst;
        // Preset to values that differ from the source, so the checks below can tell a field left
        // alone from one overwritten.
        dst.prmVersion = 99;
        dst.isBoot = false;
        QDataStream in(bytes);
        in >> dst;
        QCOMPARE(in.status(), QDataStream::Ok);
        // The reader must consume exactly what was written, or whatever follows the record in a
        // larger stream would be misread.
        QVERIFY(in.atEnd());
        QCOMPARE(dst.valid, true);
        QCOMPARE(dst.servoModelId, 0x1234);
        QCOMPARE(dst.firmVersion, 0x010203);
        QCOMPARE(dst.axisNum, 2);
        QCOMPARE(dst.serialNumber, src.serialNumber);
        QCOMPARE(dst.sampTime, qint16(625));
        QCOMPARE(dst.maxTrcBuffSize, qint16(8000));
        for (int a = 0; a < 4; ++a) {
            QCOMPARE(dst.maxTorque[a], src.maxTorque[a]);
            QCOMPARE(dst.maxSpeed[a], src.maxSpeed[a]);
        }
        QCOMPARE(dst.controllerName, src.controllerName);
        QCOMPARE(dst.family, 0);
        QCOMPARE(dst.busType, 3);
        QCOMPARE(dst.prmVersion, 99); // unstreamed fields keep the target's values
        QCOMPARE(dst.isBoot, false);

        // per axis the speed limit, then the torque limit
        QDataStream raw(bytes);
        bool v;
        qint32 n;
        QString s;
        qint16 w;
        // Skips the fields before the limits; n and w are overwritten each time because only the
        // position matters.
        raw >> v >> n >> n >> n >> s >> w >> w >> w >> w;
        qint16 s0, t0, s1;
        raw >> s0 >> t0 >> s1;
        QCOMPARE(s0, qint16(6000));
        QCOMPARE(t0, qint16(300));
        QCOMPARE(s1, qint16(6001));
    }

    void paramFileRoundTrip()
    {
        JSON_PN_PARAM_FILE f;
        f.saveTime = QStringLiteral("2026-12-14 10:00:00");
        f.info = sampleInfo();
        for (int i = 0; i < 5; ++i)
            f.cellList.append({0x100 + i, {i, -i}});
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << f;
        }
        JSON_PN_PARAM_FILE g;
        // The target already holds a cell, and reading must replace it: five cells are expected
        // afterwards, not six.
        g.cellList.append({1, {1}});
        QDataStream in(bytes);
        in >> g;
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(g.saveTime, f.saveTime);
        QCOMPARE(g.cellList.size(), 5);
        QCOMPARE(g.cellList.at(4).index, 0x104);
        QCOMPARE(g.cellList.at(4).valueList, (QList<int>{4, -4}));
    }

    void truncatedParamFile()
    {
        JSON_PN_PARAM_FILE f;
        for (int i = 0; i < 20; ++i)
            f.cellList.append({i, {i, i, i}});
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << f;
        }
        // A cell here takes 20 bytes: index, count and three values of four bytes. The cuts
        // therefore end inside the last value, drop exactly the last cell, or drop the last ten.
        for (int cut : {bytes.size() - 1, bytes.size() - 20, bytes.size() - 200}) {
            JSON_PN_PARAM_FILE g;
            QDataStream in(bytes.left(cut));
            in >> g;
            QVERIFY(in.status() != QDataStream::Ok);
            // Cells that were read completely before the break are discarded too, so a caller sees
            // no partial list.
            QVERIFY(g.cellList.isEmpty());
        }
    }

    // A count field claiming more elements than bytes remain is refused before any allocation.
    // On a device without a size the counts cannot be checked up front: the read then ends
    // at the first missing byte, having kept nothing for the claimed elements.
    void lyingCounts_data()
    {
        QTest::addColumn<qint32>("cells");
        QTest::addColumn<qint32>("values");
        QTest::addColumn<bool>("sequential");
        for (bool seq : {false, true}) {
            const char *kind = seq ? "sequential" : "sized";
            QTest::addRow("cells %s", kind) << qint32(0x7FFFFFFF) << qint32(1) << seq;
            QTest::addRow("values %s", kind) << qint32(1) << qint32(0x7FFFFFFF) << seq;
            QTest::addRow("negative cells %s", kind) << qint32(-5) << qint32(1) << seq;
            QTest::addRow("negative values %s", kind) << qint32(1) << qint32(-1) << seq;
        }
    }
    void lyingCounts()
    {
        QFETCH(qint32, cells);
        QFETCH(qint32, values);
        QFETCH(bool, sequential);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            // One cell with index 7 and one value is really present, so a row with a count of 1 is
            // honest in that place and just the other count is false.
            out << QString("t") << S_ServoBaseInfo() << cells << qint32(7) << values << qint32(1);
        }
        SequentialBuffer seqBuf(bytes);
        QBuffer sizedBuf(&bytes);
        // The cast gives both branches the type QIODevice&, so buf refers to one of the two
        // devices, which cannot be copied.
        QIODevice &buf = sequential ? static_cast<QIODevice &>(seqBuf) : sizedBuf;
        buf.open(QIODevice::ReadOnly);
        QDataStream in(&buf);
        JSON_PN_PARAM_FILE g;
        in >> g;
        QVERIFY(in.status() != QDataStream::Ok);
        QVERIFY(g.cellList.isEmpty());
    }
};

// The tests use no windows, so they run with a core application.
QTEST_GUILESS_MAIN(tst_DeviceRecords)
#include "tst_DeviceRecords.moc"
