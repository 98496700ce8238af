#include "tests/support/LogCapture.h"
#include "devicelib/registers/ServoModel.h"
#include "devicelib/database/ZKDatabaseManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>

// Files a user or a broken installation may put into the database folder: each one loads
// with defaults or is refused with a logged reason; nothing crashes.
class tst_DatabaseHostile : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_series;

    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_series + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }

    // A realistic register whose texts are long enough to reach the wanted file size.
    static QByteArray registerJson(int index, int padding)
    {
        return "{\"Group\":\"1\",\"Names\":[{\"Language\":\"chinese\",\"Name\":\"" + QByteArray(padding, 'n')
               + "\",\"Mark\":\"m\"}],\"BaseAttribute\":{\"RegNumber\":\"" + QByteArray::number(index, 16)
               + "\",\"DataLength\":\"2\",\"DisplayFormate\":\"PRMDEF_BASEDEC\",\"Default\":\"1\"}}";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_series = m_dir.path() + QStringLiteral("/Param/hostile");
        QVERIFY(QDir().mkpath(m_series));
    }

    void hostileFiles()
    {
        // Nested deeper than the parser allows.
        write(QStringLiteral("ZKTW_00000001.json"), QByteArray(200000, '[') + QByteArray(200000, ']'));
        // Nested objects within the parser's limit, in the places where tables are expected.
        QByteArray nested = "{\"TableList\":";
        for (int i = 0; i < 500; ++i)
            nested += "[{\"ParamList\":";
        nested += "[]";
        for (int i = 0; i < 500; ++i)
            nested += "}]";
        nested += "}";
        write(QStringLiteral("ZKTW_00000002.json"), nested);
        // Huge strings everywhere a text goes.
        const QByteArray big(4 * 1024 * 1024, 'x');
        write(QStringLiteral("ZKTW_00000003.json"),
              "{\"Version\":\"" + big + "\",\"TableList\":[{\"Name\":\"" + big + "\",\"ParamList\":[{\"Group\":\"" + big
                  + "\",\"BaseAttribute\":{\"RegNumber\":\"" + big + "\",\"DataLength\":\"" + big
                  + "\",\"NumOfArray\":\"" + big + "\",\"LowerLimit\":\"0x" + big + "\"}}]}]}");
        // Every value of the wrong JSON type.
        QFile wrongTypes(qEnvironmentVariable("ZK_TEST_DATA") + QStringLiteral("/database-hostile/wrong-types.json"));
        QVERIFY(wrongTypes.open(QIODevice::ReadOnly));
        write(QStringLiteral("ZKTW_00000004.json"), wrongTypes.readAll());
        // Not JSON at all, empty, and binary.
        write(QStringLiteral("ZKTW_00000005.json"), QByteArray());
        write(QStringLiteral("ZKTW_00000006.json"), QByteArray("\x00\xff\xfe{\"a\":\x01}", 9));
        write(QStringLiteral("ZKTW_00000007.json"), "\"a document that is only a string\"");
        // A directory with a database name is no file.
        QVERIFY(QDir().mkpath(m_series + QStringLiteral("/ZKTW_00000008.json")));
        // A 10 MB file of realistic registers.
        QByteArray large = "{\"Version\":\"large\",\"TableList\":[{\"Name\":\"PnRegDef\",\"ParamList\":[";
        int index = 0;
        while (large.size() < 10 * 1024 * 1024) {
            if (index)
                large += ',';
            large += registerJson(index++, 600);
        }
        large += "]}]}";
        write(QStringLiteral("ZKTW_00000009.json"), large);

        LogCapture log;
        ZKDatabaseManager db(m_dir.path());
        QCOMPARE(db.loadDatabase(), QString());
        const auto &map = db.getDatabaseMap();
        auto entry = [&map](quint32 id) {
            S_DatabaseKey k;
            k.family = 1;
            k.modelId = id;
            return map.value(k);
        };

        for (const char *refused : {"ZKTW_00000001.json", "ZKTW_00000005.json", "ZKTW_00000006.json",
                                 "ZKTW_00000007.json"}) {
            QVERIFY2(log.contains(QStringLiteral("\"%1\" Json Read Error:").arg(QLatin1String(refused))), refused);
            QVERIFY(log.contains(QStringLiteral("\"%1\"  Result : false").arg(QLatin1String(refused))));
        }
        QVERIFY(!log.contains(QStringLiteral("ZKTW_00000008")));
        QCOMPARE(map.size(), 4 * 4);

        QCOMPARE(entry(2).PnRegDef.size(), 1);           // the outer table holds one empty register
        QCOMPARE(entry(2).PnRegDef.value(0).DataLength(), 0);
        QCOMPARE(entry(3).header.Version.size(), 4 * 1024 * 1024);
        const S_RegDef hugeDef = entry(3).PnRegDef.value(0);
        QCOMPARE(hugeDef.DataLength(), 0);
        QCOMPARE(int(hugeDef.NumOfArray), 1);
        QCOMPARE(hugeDef.LowerLimit, qint64(0));

        const S_DatabaseEntry wrong = entry(4);
        QVERIFY(wrong.header.Version.isEmpty());
        QVERIFY(wrong.GroupDefine.isEmpty());
        QCOMPARE(wrong.PnRegDef.size(), 4);            // register 0 (first of the defaults), 1, 2, 3
        QCOMPARE(wrong.PnRegDef.value(1).DataLength(), 15);
        QCOMPARE(int(wrong.PnRegDef.value(1).NumOfArray), 65535);
        QCOMPARE(wrong.PnRegDef.value(2).Default, std::numeric_limits<qint64>::min());
        QCOMPARE(int(wrong.PnRegDef.value(3).NumOfArray), 1);
        QCOMPARE(wrong.PnRegDef.value(3).UpperLimit, qint64(0));
        QCOMPARE(wrong.PnRegDef.value(3).LowerLimit, qint64(0));
        QVERIFY(wrong.TraceValueTable.isEmpty());
        QCOMPARE(wrong.TraceBitTable.size(), 1);
        QCOMPARE(wrong.WarnErrorTable.size(), 1);

        QCOMPARE(entry(9).header.Version, QStringLiteral("large"));
        QCOMPARE(entry(9).PnRegDef.size(), index);

        // A model built from the odd definitions works on them without harm.
        ServoModel model(2, wrong);
        RegisterCell *odd = model.getRegisterCell(1, 0, 1);
        QVERIFY(odd);
        model.setRegResult(0, 1, 0, 2, QVector<quint32>(70000, 0x41).toList());
        QCOMPARE(odd->getRegState(0), 2);
        QCOMPARE(odd->getRegText(0).size(), 2 * 65535);
        odd->setRegValue(0, -3.0);
        QCOMPARE(odd->getRegValue(0), 0u);               // a signed 15-byte register takes no number
        model.resetRegState();
    }

    // Names that lead to no regular file: each is refused with its "Result : false" line and
    // the load goes on; nothing blocks, nothing reads without end.
    void filesThatAreNoFiles()
    {
        QTemporaryDir root;
        const QString series = root.path() + QStringLiteral("/Param/links");
        QVERIFY(QDir().mkpath(series));
        QFile good(qEnvironmentVariable("ZK_SAMPLE_DATABASE") + QStringLiteral("/Param/ZK-Series/ZKTW_0000B001.json"));
        QVERIFY(good.exists());
        QVERIFY(good.copy(series + QStringLiteral("/ZKTW_0000B001.json")));
        const QString fifo = root.path() + QStringLiteral("/fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, series + QStringLiteral("/ZKTW_00000002.json")));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), series + QStringLiteral("/ZKTW_00000003.json")));
        QVERIFY(QFile::link(root.path() + QStringLiteral("/missing"), series + QStringLiteral("/ZKTW_00000004.json")));
        // Sparse, so the test writes next to nothing.
        QFile huge(series + QStringLiteral("/ZKTW_00000005.json"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(ZKDatabaseManager::MaxFileBytes + 1));
        huge.close();
        QVERIFY(QFile::link(huge.fileName(), series + QStringLiteral("/ZKTW_00000006.json")));

        LogCapture log;
        ZKDatabaseManager db(root.path());
        QString result = QStringLiteral("not finished");
        std::atomic_bool done{false};
        std::thread loader([&] {
            result = db.loadDatabase();
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
        if (!done) {
            QFile unblock(fifo); // end the blocked read before failing
            unblock.open(QIODevice::WriteOnly);
        }
        loader.join();
        QCOMPARE(result, QString());
        QCOMPARE(db.getDatabaseMap().size(), 4);
        const struct
        {
            const char *name;
            const char *reason;
        } refused[] = {{"ZKTW_00000002.json", "Not a regular file!"},
                       {"ZKTW_00000003.json", "Not a regular file!"},
                       {"ZKTW_00000004.json", "Not a regular file!"},
                       {"ZKTW_00000005.json", "File too large!"},
                       {"ZKTW_00000006.json", "File too large!"}};
        for (const auto &r : refused) {
            QVERIFY2(log.contains(QStringLiteral("\"%1\" %2").arg(QLatin1String(r.name), QLatin1String(r.reason))),
                     r.name);
            QVERIFY2(log.contains(QStringLiteral("\"%1\"  Result : false").arg(QLatin1String(r.name))), r.name);
        }
        QVERIFY(log.contains(QStringLiteral("\"ZKTW_0000B001.json\"  Result : true")));
    }
};

QTEST_GUILESS_MAIN(tst_DatabaseHostile)
#include "tst_DatabaseHostile.moc"
