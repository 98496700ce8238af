/*
 * Checks the icon font from two sides: the code point found for a name, and the pixels of the icon
 * drawn for it. The one IconFont member is shared, and initTestCase loads it before the other
 * tests run, so a failed load stops them all. Each test function takes its rows from the _data
 * function of the same name. Pixmaps need a GUI application, hence QTEST_MAIN at the end.
 */
#include "platform/iconfont/IconFont.h"

#include <QtTest>

class TestIconFont : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_font.initFontAwesome()); }

    void namesAndAliases_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("code");
        QTest::newRow("plain") << "xmark" << 0xF00Du;
        QTest::newRow("style prefix") << "fa-solid layer-group" << 0xF5FDu;
        QTest::newRow("alias cog") << "fa-solid cog" << 0xF013u;
        QTest::newRow("alias hands-helping") << "fa-solid hands-helping" << 0xF4C4u;
        QTest::newRow("alias info-circle") << "fa-solid info-circle" << 0xF05Au;
        QTest::newRow("newer glyph") << "fa-solid arrows-turn-to-dots" << 0xE4C1u;
        QTest::newRow("unknown") << "fa-solid no-such-glyph" << 0u;
        QTest::newRow("empty") << "" << 0u;
    }
    void namesAndAliases()
    {
        QFETCH(QString, name);
        QFETCH(uint, code);
        QCOMPARE(IconFont::codePoint(name), code);
        // Code 0 stands for a name that is not found, and the icon must then be null, so a caller
        // can test either one.
        QCOMPARE(m_font.icon(name).isNull(), code == 0);
    }

    void drawsInRequestedColour_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("black") << QColor(Qt::black);
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("red") << QColor(Qt::red);
    }
    void drawsInRequestedColour()
    {
        QFETCH(QColor, color);
        const QIcon icon = m_font.icon(QStringLiteral("fa-solid database"), {{QStringLiteral("color"), color}});
        const QImage img = icon.pixmap(32, 32).toImage();
        QCOMPARE(img.size(), QSize(32, 32));
        int painted = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Glyph edges are smoothed and partly transparent, so the colour is compared on
                // fully opaque pixels only. Of the 1024 pixels more than 150 must be such, or an
                // empty image would pass.
                if (c.alpha() == 255) {
                    ++painted;
                    QCOMPARE(c.rgb(), color.rgb());
                }
            }
        // A real glyph covers a good part of the box (a missing font draws nothing or a box outline).
        QVERIFY2(painted > 150, qPrintable(QString::number(painted)));
    }

private:
    IconFont m_font;
};

QTEST_MAIN(TestIconFont)
#include "tst_iconfont.moc"
