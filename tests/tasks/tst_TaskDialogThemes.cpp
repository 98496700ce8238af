// The task run dialogs under each theme's style sheet: the before-and-after table keeps its
// values readable on the marking colours, and the dialogs render without clipping texts.
#include "app/api/Theme.h"
#include "app/core/ZKApplication.h"
#include "devicelib/registers/RegisterCell.h"
#include "tasks/dialogs/PoleAdjustResultWidget.h"
#include "tasks/dialogs/TaskRunDialogs.h"
#include "tests/support/AppRig.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each 8-bit channel is
// made linear first, and the three weights add up to 1.
double luminance(QRgb c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// Contrast between the cell's most common colour (its background) and its farthest pixel
// (the strokes of the text), as the WCAG ratio.
double textContrast(const QImage &image, const QRect &rect)
{
    QMap<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    // Starting below zero makes the first colour count. On a tie the earlier key stays, because
    // only a larger count replaces it.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    const double lb = luminance(background);
    // 1.0 is the ratio of a colour to itself, so a cell of one flat colour, with no text drawn,
    // gives 1.0 and fails the 3.0 limit in readable().
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double l = luminance(it.key());
        // The lighter of the two always goes on top, so dark text on light and light on dark rate
        // alike. Black on white gives 1.05 / 0.05 = 21.
        best = qMax(best, (qMax(l, lb) + 0.05) / (qMin(l, lb) + 0.05));
    }
    return best;
}

// Builds the definition afresh for each cell. The upper limit leaves room for the values 0x10 and
// 0x20 written in the test.
S_RegDef hexDef()
{
    S_RegDef d;
    d.RegNumber = 0x1A;
    d.descriptor = (1u << 7) | (2u << 28);
    d.UpperLimit = 0xFFFF;
    d.Names.names.insert(QStringLiteral("chinese"), QStringLiteral("十六进制参数"));
    return d;
}

// Writes pictures only when the environment variable names a directory. The result of the save is
// not looked at, so a picture cannot fail the test.
void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZK_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

class tst_TaskDialogThemes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        AppRig::Options o;
        o.init = false;
        m_rig.reset(new AppRig(o));
        // One fixed font is asked for, since stroke contrast and button widths both depend on it.
        QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 10));
    }
    void cleanupTestCase() { m_rig.reset(); }

    void readable_data()
    {
        QTest::addColumn<QString>("theme");
        // The row name is also the value written to the setting and the ending of the picture
        // names.
        for (const char *t : {"Normal", "Light", "Dark"})
            QTest::newRow(t) << t;
    }

    void readable()
    {
        QFETCH(QString, theme);
        // The theme goes in through the setting, which must be written first because the call
        // after it is given no theme name.
        m_rig->app()->settings()->setValue(QStringLiteral("App/Qss"), theme);
        applyThemeStyleSheet(nullptr);

        // One cell keeps the value of its snapshot, the other moves from 0x10 to 0x20 after it.
        // The table so shows an unchanged and a changed row, and both must be readable.
        RegisterCell same(0, hexDef());
        same.setRegRawValue(0, 0x10);
        same.takeSnapshot();
        RegisterCell changed(1, hexDef());
        changed.setRegRawValue(0, 0x10);
        changed.takeSnapshot();
        changed.setRegRawValue(0, 0x20);
        FunctionParamSave d({&same, &changed});
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTreeWidget *tree = d.tree();
        const QImage image = tree->viewport()->grab().toImage();
        for (int row = 0; row < 2; ++row) {
            for (int column : {3, 4}) {
                // One pixel is cut off on each side, so that a border or grid line is not counted
                // as the farthest colour and taken for text.
                const QRect r = tree->visualRect(tree->model()->index(row, column)).adjusted(1, 1, -1, -1);
                const double contrast = textContrast(image, r);
                QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("row %1 column %2: %3").arg(row).arg(column).arg(contrast)));
            }
        }
        shoot(&d, QStringLiteral("param-save-") + theme);

        FunctionDescription desc(QStringLiteral("辨识电机的磁极位置。"), QStringLiteral("检测时电机会转动，请确认负载。"));
        desc.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desc));
        // A button narrower than the drawn width of its own text would clip it.
        for (QPushButton *b : {desc.startButton(), desc.exitButton()})
            QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()), qPrintable(b->text()));
        shoot(&desc, QStringLiteral("description-") + theme);

        // This dialog is only shown and pictured; the one check is that its window appears.
        RegisterCell phase(0, hexDef());
        PoleAdjustResultWidget pole(&phase);
        pole.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pole));
        shoot(&pole, QStringLiteral("pole-result-") + theme);
    }

private:
    // Lives from initTestCase() to cleanupTestCase(), so the three theme rows share one
    // application and each sets its theme anew.
    std::unique_ptr<AppRig> m_rig;
};

QTEST_MAIN(tst_TaskDialogThemes)
#include "tst_TaskDialogThemes.moc"
