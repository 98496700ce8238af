// The multi-axis top widget, the function tree and its pages.
#include "device/docking/CDockWidgetCell.h"
#include "device/tree/FuncBoxWin.h"
#include "device/tree/ToolBox.h"
#include "device/tree/ToolPage.h"
#include "device/widgets/BaseMutiAxisWidget.h"
#include "tests/device/TreeText.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// Checks the device widgets on their own, without a running application: the multi-axis widget,
// the foldable tool page, the tool box and the function tree built from them. Small helpers make
// numbered panels and dock cells and turn button visibility into a string that a data row can
// state. Slots ending in _data feed the slot of the same name, once per row. The tree tests keep
// ownership of their cells and of the tree's tool box, so they also show that rebuilding pages
// leaves the cells alive.
QList<QWidget *> panels(int n)
{
    QList<QWidget *> out;
    for (int i = 0; i < n; ++i)
        out << new QLabel(QStringLiteral("panel %1").arg(i));
    return out;
}

// Gives one character per button in the order of buttons(), '1' for shown. isVisibleTo() tells
// whether a button would show if the widget were shown, so no window has to open. Two panels give
// "11100": show-all, A and B.
QString visibility(const BaseMutiAxisWidget &w)
{
    QString out;
    for (QPushButton *b : w.buttons())
        out += b->isVisibleTo(const_cast<BaseMutiAxisWidget *>(&w)) ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}

// Takes the catalogue entry and the function id from the same number. A device index of -1 marks a
// project function. The cell gets no owner here, so the caller deletes it.
CDockWidgetCell *cell(int deviceIndex, int id, const QString &device = QString())
{
    return new CDockWidgetCell(nullptr, nullptr, nullptr, g_FuncInfoMap.value(id), deviceIndex, device,
                               E_FuncName(id));
}

} // namespace

// Each slot builds its own widgets, so the tests share no state and can run in any order.
class TestDeviceWidgets : public QObject
{
    Q_OBJECT
private slots:
    // Buttons: show-all, A, B, C, D.
    void axisButtons_data()
    {
        QTest::addColumn<int>("panels");
        QTest::addColumn<bool>("hideShowAll");
        QTest::addColumn<QString>("shown");
        // A single axis needs no choice, so one panel expects the same buttons as none. From two
        // to four panels, each adds its own button. hideShowAll clears the first character only:
        // "11111" becomes "01111".
        QTest::newRow("none") << 0 << false << "10000";
        QTest::newRow("1") << 1 << false << "10000";
        QTest::newRow("1 tuning hub") << 1 << true << "00000";
        QTest::newRow("2") << 2 << false << "11100";
        QTest::newRow("3") << 3 << false << "11110";
        QTest::newRow("4") << 4 << false << "11111";
        QTest::newRow("4 tuning hub") << 4 << true << "01111";
        // Five panels exceed the four axis buttons, and then even hideShowAll has no effect:
        // show-all stays visible.
        QTest::newRow("5 leaves the form as it is") << 5 << true << "11111";
    }
    void axisButtons()
    {
        QFETCH(int, panels);
        QFETCH(bool, hideShowAll);
        // The fetched int hides the helper of the same name, hence the leading "::".
        BaseMutiAxisWidget w(nullptr, ::panels(panels), hideShowAll);
        QTEST(visibility(w), "shown");
        QVERIFY(w.pushButton_axis0->isChecked());
        QVERIFY(!w.pushButton_all->isChecked());
        QVERIFY(!w.checkBox->isVisibleTo(&w));
        QCOMPARE(w.panes().size(), panels);
        QCOMPARE(w.titleLabels().size(), panels);
        for (int i = 0; i < panels; ++i) {
            // Axis A is chosen from the start, so only pane 0 shows, whatever the number of
            // panels.
            QCOMPARE(w.panes().at(i)->isVisibleTo(&w), i == 0);
            QCOMPARE(w.titleLabels().at(i)->text(), BaseMutiAxisWidget::axisTitle(i));
        }
    }

    void chooseAxis()
    {
        BaseMutiAxisWidget w(nullptr, panels(3), false);
        QSignalSpy spy(&w, &BaseMutiAxisWidget::signal_axisChanged);
        w.pushButton_all->click();
        // -1 stands for all axes. takeFirst() also removes the record, so the check after the next
        // click does not read this one again.
        QCOMPARE(spy.takeFirst().at(0).toInt(), -1);
        for (QWidget *pane : w.panes())
            QVERIFY(pane->isVisibleTo(&w));
        w.pushButton_axis2->click();
        QCOMPARE(spy.takeFirst().at(0).toInt(), 2);
        QVERIFY(w.pushButton_axis2->isChecked());
        QVERIFY(!w.pushButton_all->isChecked());
        QCOMPARE(w.panes().at(2)->isVisibleTo(&w), true);
        QCOMPARE(w.panes().at(0)->isVisibleTo(&w), false);
        QCOMPARE(w.panes().at(1)->isVisibleTo(&w), false);
    }

    void ownerShowsCheckBoxAndGoesWithTheWidget()
    {
        // The QPointer turns null when the object is deleted. The inner scope ends the widget's
        // life first, and since no event loop runs before the check, the owner must be gone by the
        // time the destructor returns.
        QPointer<QObject> owner = new QObject;
        {
            BaseMutiAxisWidget w(owner, panels(2), false);
            QVERIFY(w.checkBox->isVisibleTo(&w));
            QCOMPARE(w.checkBox->text(), QStringLiteral("轴共用窗口"));
        }
        QVERIFY(owner.isNull());
    }

    void titlesAndColours_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QStringList>("colors");
        QTest::newRow("Normal") << "Normal" << QStringList{"#f0e9dd", "#e0f0dd", "#ddeef0", "#deddf0"};
        QTest::newRow("Light") << "Light" << QStringList{"#c8bdb0", "#c1c8b0", "#b0c8c6", "#b0b4c8"};
        QTest::newRow("Dark") << "Dark" << QStringList{"#625444", "#5a6244", "#44625f", "#444962"};
        // A theme that is empty or not known gives white for all four axes.
        QTest::newRow("unset") << "" << QStringList{"white", "white", "white", "white"};
        QTest::newRow("unknown") << "Blue" << QStringList{"white", "white", "white", "white"};
    }
    void titlesAndColours()
    {
        QFETCH(QString, theme);
        QFETCH(QStringList, colors);
        BaseMutiAxisWidget w(nullptr, panels(4), false);
        w.setTheme(theme);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(w.axisColor(theme, i), colors.at(i));
            QVERIFY2(w.titleLabels().at(i)->styleSheet().contains("background: " + colors.at(i) + ";"),
                     qPrintable(w.titleLabels().at(i)->styleSheet()));
        }
        const QString dark = QStringLiteral("background-color:#455364");
        // The buttons fall back differently from the titles: an empty or unknown theme gets the
        // dark button style, although its titles are white.
        for (QPushButton *b : w.buttons())
            QCOMPARE(b->styleSheet().contains(dark), theme != "Light" && theme != "Normal");
        QCOMPARE(BaseMutiAxisWidget::axisTitle(3), QStringLiteral("轴D"));
        // An index outside 0 to 3 gives the bare word without a letter.
        QCOMPARE(BaseMutiAxisWidget::axisTitle(4), QStringLiteral("轴"));
        QCOMPARE(BaseMutiAxisWidget::axisTitle(-1), QStringLiteral("轴"));
    }

    void toolPage()
    {
        ToolPage page;
        QIcon right(QPixmap(16, 16)), down;
        QPixmap red(16, 16);
        red.fill(Qt::red);
        down = QIcon(red);
        // The first icon is for the folded page, the second for the open one. The solid red one
        // lets a single pixel at the centre tell which is shown.
        page.setIcon(right, down);
        auto *a = new QLabel;
        a->setObjectName("same");
        auto *b = new QLabel;
        b->setObjectName("same");
        page.addWidget("Title", a);
        page.addWidget("Other", b);
        // The second widget carries an object name the page already holds, so it is refused along
        // with its title. The page never took it over, which is why the test deletes it.
        QCOMPARE(page.title(), QStringLiteral("Title"));
        QCOMPARE(page.contentWidgets(), QList<QWidget *>{a});
        QCOMPARE(page.getWidget("same"), a);
        delete b;
        QVERIFY(page.isExpanded());
        page.pushButtonFold->click();
        QVERIFY(!page.isExpanded());
        QVERIFY(!page.widgetContent->isVisibleTo(&page));
        QCOMPARE(page.iconLabel()->pixmap(Qt::ReturnByValue).toImage().pixelColor(8, 8), QColor(right.pixmap(16).toImage().pixelColor(8, 8)));
        page.pushButtonFold->click();
        QVERIFY(page.isExpanded());
        QVERIFY(page.widgetContent->isVisibleTo(&page));
        QCOMPARE(page.iconLabel()->pixmap(Qt::ReturnByValue).toImage().pixelColor(8, 8), QColor(Qt::red));
    }

    void titleBackground_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("colour");
        QTest::newRow("Dark") << "Dark" << "#34424b";
        QTest::newRow("Light") << "Light" << "#9da3a5";
        QTest::newRow("Normal") << "Normal" << "#dcdcdc";
        QTest::newRow("unset") << "" << "#dcdcdc";
    }
    void titleBackground()
    {
        QFETCH(QString, theme);
        ToolPage page;
        page.setTitieBackGround(theme);
        // Cuts seven characters from the first '#', for example "#34424b". This relies on the
        // background colour standing before any other hex colour in the style sheet, such as the
        // border's.
        QTEST(page.pushButtonFold->styleSheet().mid(page.pushButtonFold->styleSheet().indexOf('#'), 7), "colour");
        QCOMPARE(page.pushButtonFold->styleSheet().contains("border-top: 1px solid #b4b4b4"),
                 theme != "Dark" && theme != "Light");
    }

    void toolBoxMovesPagesToTheEnd()
    {
        ToolBox box;
        box.addWidget("A", new QLabel);
        box.addWidget("B", new QLabel);
        auto *again = new QLabel;
        again->setObjectName("again");
        box.addWidget("A", again);
        QCOMPARE(pageTitles(box.pages()), (QStringList{"B", "A"}));
        QCOMPARE(box.page("A")->getWidget("again"), again);
        box.clear();
        QVERIFY(box.pages().isEmpty());
        QVERIFY(!box.page("A"));
    }

    // Pages: project functions, then devices by index with category sub-pages in first-added order.
    void treePages()
    {
        FuncBoxWin tree;
        // The tree does not delete its tool box, so the test does. Declared after the tree, this
        // pointer is released before it.
        std::unique_ptr<ToolBox> owner(tree.toolBox());
        // The cells come in deliberately unsorted, device 1 before device 0. The first cell of a
        // device names its page, so "other name" and the empty name that follow do not change
        // "CTRL-B".
        QList<CDockWidgetCell *> cells = {cell(-1, 0), cell(-1, 1), cell(-1, 2), cell(1, 10, "CTRL-B"),
                                          cell(1, 9, "other name"), cell(1, 33), cell(0, 11, "CTRL-A")};
        for (CDockWidgetCell *c : cells)
            tree.addCell(c);
        ToolBox *box = tree.toolBox();
        QCOMPARE(pageTitles(box->pages()), (QStringList{"通用功能", "Node 0 - CTRL-A", "Node 1 - CTRL-B"}));
        QCOMPARE(contentNames(box->page("通用功能")), (QStringList{"软件示波器", "波形回放", "虚拟地址转换工具"}));
        ToolPage *device = box->page("Node 1 - CTRL-B");
        QCOMPARE(contentNames(device), (QStringList{"设备配置", "监视"}));
        auto *config = qobject_cast<ToolPage *>(device->getWidget("设备配置"));
        QVERIFY(config);
        QCOMPARE(config->title(), QStringLiteral("设备配置"));
        QCOMPARE(contentNames(config), (QStringList{"驱动器信息", "固件升级"}));
        // A tree button triggers the cell's action.
        auto *button = qobject_cast<QToolButton *>(config->contentWidgets().first());
        // The button carries the cell's own action, not a copy, so a click on it and a trigger of
        // the action are the same thing.
        QCOMPARE(button->defaultAction(), cells.at(3)->action());
        QCOMPARE(button->iconSize(), QSize(23, 23));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);

        // The same cell twice is shown once; a device without cells is not rebuilt.
        QPointer<ToolPage> before = box->page("通用功能");
        tree.addCell(cells.at(0));
        tree.removeDevice(7);
        QCOMPARE(box->page("通用功能"), before.data());
        tree.removeDevice(1);
        QVERIFY(before.isNull()); // rebuilt
        QCOMPARE(pageTitles(box->pages()), (QStringList{"通用功能", "Node 0 - CTRL-A"}));
        // Rebuilds leave the cells and their actions alone.
        QVERIFY(cells.at(3)->action());

        // Rebuilding while closing empties the box and drops the project cells for good. Device
        // cells are kept, so the later rebuild brings back node 0; node 1 was removed above.
        tree.setClosing(true);
        tree.rebuild();
        QVERIFY(box->pages().isEmpty());
        tree.setClosing(false);
        tree.rebuild();
        QCOMPARE(pageTitles(box->pages()), QStringList{"Node 0 - CTRL-A"}); // project cells forgotten
        qDeleteAll(cells);
    }

    void treeDuplicatesAndThemes()
    {
        FuncBoxWin tree;
        std::unique_ptr<ToolBox> owner(tree.toolBox());
        // Same catalogue name twice in one sub-page: the second button is not added.
        auto *first = cell(2, 18);
        // Built by hand because cell() would take entry and id from one number, while here the
        // entry of 18 goes with an id given by name.
        auto *second = new CDockWidgetCell(nullptr, nullptr, nullptr, g_FuncInfoMap.value(18), 2, QString(),
                                           FuncName_EncoderClr);
        // The theme is set before any page exists, so pages made later must pick it up, the nested
        // category page included.
        tree.setThemeName("Dark");
        tree.addCell(first);
        tree.addCell(second);
        // Without a device name the title still ends in the separator and its space.
        ToolPage *device = tree.toolBox()->page("Node 2 - ");
        QVERIFY(device);
        auto *sub = qobject_cast<ToolPage *>(device->getWidget("编码器设置"));
        QCOMPARE(contentNames(sub), QStringList{"原点搜索"});
        QVERIFY(device->pushButtonFold->styleSheet().contains("#34424b"));
        QVERIFY(sub->pushButtonFold->styleSheet().contains("#34424b"));
        // Counts the buttons among all children, so a second one left in the page outside its
        // content list would be noticed too.
        QCOMPARE(sub->findChildren<QToolButton *>().size(), 1);
        delete first;
        delete second;
    }
};

QTEST_MAIN(TestDeviceWidgets)
#include "tst_devicewidgets.moc"
