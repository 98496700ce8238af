// The display texts of an alarm definition, as the alarm windows and the status bar show them.
#include "devicelib/database/S_AlarmText.h"

#include <QtTest>

namespace {

// Builds one text entry under the "chinese" key. The mark is stored even when it is empty, while
// the "english" key exists only if a non-empty text is given.
S_LangText text(const QString &chinese, const QString &mark = QString(), const QString &english = QString())
{
    S_LangText t;
    t.names.insert(QStringLiteral("chinese"), chinese);
    t.marks.insert(QStringLiteral("chinese"), mark);
    if (!english.isEmpty())
        t.names.insert(QStringLiteral("english"), english);
    return t;
}

} // namespace

class TestAlarmText : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a code and a flag byte with the four texts expected from them. Bit 0 turns
    // the kind into 警告, bit 1 the storage text into NoEEPROM and bit 3 the reset text into 不可复位,
    // so 0x08 changes only the last one.
    void fromAlarmDef_data()
    {
        QTest::addColumn<quint16>("code");
        QTest::addColumn<quint8>("flags");
        QTest::addColumn<QString>("codeText");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("eeprom");
        QTest::addColumn<QString>("reset");
        QTest::newRow("alarm") << quint16(0x7A0) << quint8(0) << "A.7A0" << "报警" << "EEPROM" << "可复位";
        // The code is shown in upper-case hex without padding: 0x20 gives "A.20", not "A.020".
        QTest::newRow("short code") << quint16(0x20) << quint8(0) << "A.20" << "报警" << "EEPROM" << "可复位";
        QTest::newRow("zero") << quint16(0) << quint8(0) << "A.0" << "报警" << "EEPROM" << "可复位";
        QTest::newRow("warning") << quint16(0x900) << quint8(0x01) << "A.900" << "警告" << "EEPROM" << "可复位";
        QTest::newRow("not stored") << quint16(0xABC) << quint8(0x02) << "A.ABC" << "报警" << "NoEEPROM" << "可复位";
        QTest::newRow("not resettable") << quint16(0xFFFF) << quint8(0x08) << "A.FFFF" << "报警" << "EEPROM"
                                        << "不可复位";
        // Bits 2, 4 and 5 say nothing here.
        QTest::newRow("all flags") << quint16(0x1) << quint8(0xFF) << "A.1" << "警告" << "NoEEPROM" << "不可复位";
    }
    void fromAlarmDef()
    {
        QFETCH(quint16, code);
        QFETCH(quint8, flags);
        S_AlarmDef def;
        def.SelNo = code;
        def.alarmFlags = flags;
        def.Names = text(QStringLiteral("过电流"), QStringLiteral("a|b|c"));
        def.extraText1 = text(QStringLiteral("确认"));
        def.extraText2 = text(QStringLiteral("处理"));
        S_AlarmText t;
        // Set before the call, so that the last check can tell an untouched field from one that
        // was overwritten or cleared.
        t.stopText = QStringLiteral("DB");
        t.fromAlarmDef(def);
        // QTEST takes the expected value from the named column of the current row; the texts
        // checked with QCOMPARE are the same for all rows.
        QTEST(t.codeText, "codeText");
        QTEST(t.kindText, "kind");
        QTEST(t.eepromText, "eeprom");
        QTEST(t.resetText, "reset");
        QCOMPARE(t.nameText, QStringLiteral("过电流"));
        QCOMPARE(t.markText, QStringLiteral("a|b|c"));
        QCOMPARE(t.confirmText, QStringLiteral("确认"));
        QCOMPARE(t.handleText, QStringLiteral("处理"));
        QCOMPARE(t.titleText, t.codeText + QStringLiteral("-过电流"));
        QCOMPARE(t.stopText, QStringLiteral("DB")); // left as it was
    }

    void emptyDefinition()
    {
        S_AlarmText t;
        t.fromAlarmDef(S_AlarmDef());
        QCOMPARE(t.codeText, QStringLiteral("A.0"));
        // The dash stays even when there is no name to follow it.
        QCOMPARE(t.titleText, QStringLiteral("A.0-"));
        QVERIFY(t.nameText.isEmpty() && t.markText.isEmpty());
    }

    // A '%' in a name is text, not a place holder.
    void percentInName()
    {
        S_AlarmDef def;
        def.SelNo = 0x10;
        // If the title were built with chained QString::arg() calls, a name put in early would
        // have its own %1 replaced by the next argument.
        def.Names = text(QStringLiteral("负载%1过高%2"));
        S_AlarmText t;
        t.fromAlarmDef(def);
        QCOMPARE(t.titleText, QStringLiteral("A.10-负载%1过高%2"));
    }

    // Records are split at ';' and their fields at '|', with no fixed number of fields per record.
    void parseMark_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QList<QStringList>>("records");
        QTest::newRow("two records") << "a|b|c;d|e|f"
                                     << QList<QStringList>{{"a", "b", "c"}, {"d", "e", "f"}};
        QTest::newRow("two-field record") << "a|b|c;d|e" << QList<QStringList>{{"a", "b", "c"}, {"d", "e"}};
        QTest::newRow("empty") << "" << QList<QStringList>{{""}};
        QTest::newRow("trailing separator") << "a|b|c;" << QList<QStringList>{{"a", "b", "c"}, {""}};
        // Nothing is skipped: "||" makes three empty fields, the gap between the two ';' a record
        // with one empty field, and "x" a record of its own.
        QTest::newRow("empty fields kept") << "||;;x" << QList<QStringList>{{"", "", ""}, {""}, {"x"}};
    }
    void parseMark()
    {
        QFETCH(QString, mark);
        S_AlarmText t;
        // parseMark() works from markText alone, so no definition has to be loaded first.
        t.markText = mark;
        QTEST(t.parseMark(), "records");
    }
};

QTEST_MAIN(TestAlarmText)
#include "tst_AlarmText.moc"
