/*
 * Feeds shortcut texts to the parser and checks both the key sequences it yields and the
 * normalized text written back from them.
 */
#include "app/options/Shortcuts.h"

#include <QtTest>

class TestShortcuts : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("portable");
        QTest::newRow("two with blank") << "Ctrl+A; Ctrl+B" << QStringList{"Ctrl+A", "Ctrl+B"};
        QTest::newRow("two without blank") << "Ctrl+A;Ctrl+B" << QStringList{"Ctrl+A", "Ctrl+B"};
        // The first semicolon belongs to the key, the second separates: two entries, not three.
        QTest::newRow("semicolon key") << "Ctrl+;;Ctrl+B" << QStringList{"Ctrl+;", "Ctrl+B"};
        // The empty list here is never compared: parse() handles this text apart and returns
        // early.
        QTest::newRow("final semicolon is part of the key") << "Ctrl+A;" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("chords") << "Ctrl+K, Ctrl+U; Alt+0" << QStringList{"Ctrl+K, Ctrl+U", "Alt+0"};
        QTest::newRow("lower case") << "ctrl+t" << QStringList{"Ctrl+T"};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, portable);
        QStringList got;
        for (const QKeySequence &k : parseShortcuts(text))
            got << k.toString(QKeySequence::PortableText);
        if (text == "Ctrl+A;") {
            // Read whole as one key: whatever Qt makes of it, it is one entry at most.
            QVERIFY(got.size() <= 1);
            // Ctrl+A alone would mean the semicolon had been dropped as a separator.
            QVERIFY(!got.contains("Ctrl+A"));
            return;
        }
        QCOMPARE(got, portable);
        // Whatever the input's spacing or case, the text comes back joined by "; ":
        // "Ctrl+A;Ctrl+B" gives "Ctrl+A; Ctrl+B".
        QCOMPARE(portableShortcutsText(text), portable.join("; "));
    }
};

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
