/*
 * Feeds XML texts to a check that runs ahead of the DOM parser and pins down which are let
 * through. The rows of check_data drive check(), which puts each text through xmlGuardCheck and
 * guardedSetContent and demands the same verdict from both. The remaining tests cover what lies
 * beyond that verdict: the tree an accepted text yields, errors from the parser itself, and limits
 * given by the caller.
 */
#include "platform/serializer/XmlGuard.h"

#include <QDomDocument>
#include <QtTest>

namespace {

// Builds depth elements inside one another around inner, 7 bytes a level, so nested(3) is 22 bytes
// long.
QByteArray nested(int depth, const QByteArray &inner = "x")
{
    QByteArray open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<a>";
        close += "</a>";
    }
    return open + inner + close;
}

} // namespace

class tst_XmlGuard : public QObject
{
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("qualified record names")
            << QByteArray("<?xml version=\"1.0\"?><ZK_DLD::S_StepConfig><stepName>a</stepName>"
                          "<ZK_DLD::S_StepKvx_FlashErase><sectorSize>64</sectorSize></ZK_DLD::S_StepKvx_FlashErase>"
                          "</ZK_DLD::S_StepConfig>")
            << true;
        QTest::newRow("depth 32") << nested(32) << true;
        QTest::newRow("depth 33") << nested(33) << false;
        QTest::newRow("100000 levels") << nested(100000) << false;
        QTest::newRow("self-closing do not nest") << "<r>" + QByteArray(40, 'x').replace('x', "<a/>") + "</r>" << true;
        // The root plus 31 levels reaches 32 twice; a depth that did not fall at closing tags
        // would end at 63.
        QTest::newRow("siblings close their level") << "<r>" + nested(31) + nested(31) + "</r>" << true;
        QTest::newRow("tags in comments do not count") << "<r><!--" + nested(50) + "--></r>" << true;
        QTest::newRow("tags in CDATA do not count") << "<r><![CDATA[" + nested(50) + "]]></r>" << true;
        QTest::newRow("quoted > in attributes")
            << "<r>" + QByteArray(40, 'x').replace('x', "<a v=\"/>\" w='/>'/>") + "</r>" << true;
        QTest::newRow("DOCTYPE") << QByteArray("<!DOCTYPE r><r/>") << false;
        QTest::newRow("entity expansion")
            << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]><r>&b;&b;</r>")
            << false;
        QTest::newRow("declaration after the root") << QByteArray("<r/><!ENTITY x \"y\">") << false;
        // The explicit length of 8 keeps the bytes after the NUL; a plain C string would end
        // there.
        QTest::newRow("NUL byte") << QByteArray("<r>\0</r>", 8) << false;
        QTest::newRow("UTF-16") << QByteArray::fromHex("FFFE3C0072002F003E00") << false;
        QTest::newRow("UTF-8 text") << QString::fromUtf8("<r>写入</r>").toUtf8() << true;
        // The root's tags take 7 bytes, so the text is 1048576 bytes in all, and the next row is
        // one over.
        QTest::newRow("1 MiB") << "<r>" + QByteArray((1 << 20) - 7, 'x') + "</r>" << true;
        QTest::newRow("1 MiB + 1") << "<r>" + QByteArray((1 << 20) - 6, 'x') + "</r>" << false;
        // 65535 children and the root make 65536 elements.
        QTest::newRow("65536 elements") << "<r>" + QByteArray(65535, 'x').replace('x', "<a/>") + "</r>" << true;
        QTest::newRow("65537 elements") << "<r>" + QByteArray(65536, 'x').replace('x', "<a/>") + "</r>" << false;
    }

    void check()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QCOMPARE(xmlGuardCheck(text).isEmpty(), accepted);
        QDomDocument doc;
        // Starts non-empty so that an accepted text has to clear it.
        QString error = QStringLiteral("unset");
        QCOMPARE(guardedSetContent(doc, text, &error), accepted);
        QCOMPARE(error.isEmpty(), accepted);
        QCOMPARE(doc.isNull() || doc.documentElement().isNull(), !accepted);
    }

    void parsesWhatPasses()
    {
        QDomDocument doc;
        QVERIFY(guardedSetContent(doc, "<ZK_DLD::S_StepConfig><stepName>a &amp; b</stepName></ZK_DLD::S_StepConfig>"));
        QCOMPARE(doc.documentElement().tagName(), QStringLiteral("ZK_DLD::S_StepConfig"));
        QCOMPARE(doc.documentElement().firstChildElement().text(), QStringLiteral("a & b"));
    }

    void parserErrorsStillReported()
    {
        QDomDocument doc;
        QVERIFY(guardedSetContent(doc, "<r>ok</r>"));
        QString error;
        // Malformed text passes the guard; the parser refuses it.
        QVERIFY(!guardedSetContent(doc, "<r><a></r>", &error));
        QVERIFY(!error.isEmpty());
        // The tree from the earlier good text must be gone after the failure.
        QVERIFY(doc.documentElement().isNull());
        QVERIFY(!guardedSetContent(doc, "<r><!-- open", &error));
        QVERIFY(!guardedSetContent(doc, QByteArray(), &error));
    }

    void limitsAreParameters()
    {
        // nested(3) has only 22 bytes, so depth alone refuses it; the last text is one level deep
        // but 67 bytes long, so size alone does.
        XmlGuardLimits tight;
        tight.maxDepth = 2;
        tight.maxBytes = 64;
        QVERIFY(xmlGuardCheck(nested(2), tight).isEmpty());
        QVERIFY(!xmlGuardCheck(nested(3), tight).isEmpty());
        QVERIFY(!xmlGuardCheck("<r>" + QByteArray(60, 'x') + "</r>", tight).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_XmlGuard)
#include "tst_xmlguard.moc"
