/*
 * Checks the mapping between XML elements and the properties of gadget records, in both
 * directions. Entry and History are sample records, with a list of one nested in the other, so
 * reading has to go down two levels of lists. initTestCase registers the list of Entry with the
 * serializer, and Qt Test runs it ahead of the tests.
 */
#include "platform/serializer/XmlSerializer.h"

#include <QtTest>

namespace {

class Entry
{
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version)
    Q_PROPERTY(QStringList logs MEMBER logs)
    Q_PROPERTY(int count MEMBER count)
public:
    QString version;
    QStringList logs;
    int count = 0;
    // QCOMPARE on the two lists in the round-trip test needs this; it takes in all three fields.
    bool operator==(const Entry &o) const { return version == o.version && logs == o.logs && count == o.count; }
};

class History
{
    Q_GADGET
    Q_PROPERTY(QList<Entry> logs MEMBER logs)
public:
    QList<Entry> logs;
};

} // namespace
// Stands outside the unnamed namespace because the macro specialises a Qt template, which must
// happen at global scope.
Q_DECLARE_METATYPE(Entry)

class TestXmlSerializer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { XmlSerializer::registerRecordList<Entry>(); }

    void readsByNameAndKeepsDocumentOrder_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QStringList>("versions");
        // -1 skips the check of the first entry, for rows that yield no entries.
        QTest::addColumn<int>("firstLogCount");
        // Wrapped in the record's own element, as the version history is.
        QTest::newRow("record element") << "<History><logs type=\"array\"><Entry><version>2</version>"
                                           "<logs type=\"array\"><item index=\"0\">a</item><item index=\"0\">b</item>"
                                           "</logs></Entry><Entry><version>1</version></Entry></logs></History>"
                                        << QStringList{"2", "1"} << 2;
        // Properties directly under the given node; list children of any name count.
        QTest::newRow("bare node") << "<root><logs><x><version>9</version><logs><y>q</y></logs></x></logs></root>"
                                   << QStringList{"9"} << 1;
        QTest::newRow("missing list") << "<History/>" << QStringList{} << -1;
        QTest::newRow("foreign document") << "<a><b>c</b></a>" << QStringList{} << -1;
    }

    void readsByNameAndKeepsDocumentOrder()
    {
        QFETCH(QString, xml);
        QFETCH(QStringList, versions);
        QFETCH(int, firstLogCount);
        QDomDocument doc;
        QVERIFY(doc.setContent(xml));
        History h;
        XmlSerializer::read(doc.documentElement(), h);
        QStringList got;
        for (const Entry &e : h.logs)
            got << e.version;
        QCOMPARE(got, versions);
        // The versions matched above, so a row with a count of 0 or more has a first entry to look
        // at.
        if (firstLogCount >= 0)
            QCOMPARE(h.logs.first().logs.size(), firstLogCount);
    }

    void missingAndBadElementsLeavePropertiesAlone()
    {
        QDomDocument doc;
        QVERIFY(doc.setContent(QStringLiteral("<Entry><count>not a number</count></Entry>")));
        Entry e;
        // 7 differs from both the default and the 0 a failed number conversion gives, so either
        // being stored would show.
        e.count = 7;
        XmlSerializer::read(doc.documentElement(), e);
        QCOMPARE(e.count, 7);
        QVERIFY(e.version.isEmpty());
        QVERIFY(e.logs.isEmpty());
    }

    void writeThenReadRoundTrips()
    {
        History h;
        h.logs << Entry{QStringLiteral("1.0"), {QStringLiteral("x <&> y"), QStringLiteral("z")}, 3}
               << Entry{QStringLiteral("0.9"), {}, 0};
        QDomDocument doc;
        doc.appendChild(XmlSerializer::write(doc, h));
        const QString text = doc.toString();
        QVERIFY(text.contains(QStringLiteral("<logs type=\"array\">")));
        QVERIFY(text.contains(QStringLiteral("<item type=\"QString\" index=\"1\">z</item>")) ||
                text.contains(QStringLiteral("<item index=\"1\" type=\"QString\">z</item>")));

        QDomDocument back;
        // Parses the text again instead of reusing the tree, so the escaping of the special
        // characters is put to the test too.
        QVERIFY(back.setContent(text));
        History h2;
        XmlSerializer::read(back.documentElement(), h2);
        QCOMPARE(h2.logs, h.logs);
    }
};

QTEST_GUILESS_MAIN(TestXmlSerializer)
#include "tst_xmlserializer.moc"
