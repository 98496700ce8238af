// Renders every widget of the set into one picture (ZK_GALLERY_PNG) so a person
// can judge the look; the checks below guard what the picture must show.
#include "widgets/FilterWidget.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"
#include "widgets/LightButton.h"
#include "widgets/SquareLightButton.h"
#include "widgets/TextScroll.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// The slots are called by name, so the compiler does not notice a renamed preset. Entry i here
// belongs to entry i of PresetFaces, and both lists must keep the same order and length.
const char *const PresetSlots[] = {"setGreen",   "setRed",       "setYellow",   "setBlack",     "setGray",
                                   "setBlue",    "setLightBlue", "setLightRed", "setLightGreen"};
// The expected face colours, written out apart from the lamp's own code so that a changed preset
// fails the pixel check.
const char *const PresetFaces[] = {"#00a600", "#ff0000", "#eeee00", "#0a0a0a", "#818181",
                                   "#0000a6", "#64b8ff", "#ff6b6b", "#18bd9b"};

// The label starts without a parent; adding it to the gallery's layout hands it over to the
// gallery.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Lamp has to derive from IndicatorLamp and offer the slots named in PresetSlots. The vector must
// come in empty, since the text goes to its first entry, which is meant to be the first lamp of
// this row.
template <typename Lamp>
QHBoxLayout *presetRow(QVector<IndicatorLamp *> &lamps, const QString &text)
{
    auto *row = new QHBoxLayout;
    for (const char *slot : PresetSlots) {
        auto *lamp = new Lamp;
        lamp->setFixedSize(52, 52);
        // The result is not checked here: a name without a slot leaves the lamp in its default
        // colour, and the pixel comparison at the end catches it.
        QMetaObject::invokeMethod(lamp, slot);
        lamps.append(lamp);
        row->addWidget(lamp);
    }
    lamps.first()->setText(text);
    row->addStretch();
    return row;
}

// A null parent puts the row at the top level of the model; otherwise it goes under the given
// item. The item is returned so that further rows can be hung below it.
LTreeItem *addRow(LTreeModel *model, LTreeItem *parent, const QStringList &texts, Qt::CheckState state)
{
    auto *item = new LTreeItem(model, texts);
    item->setData(0, Qt::CheckStateRole, int(state));
    if (parent)
        parent->appendChild(item);
    else
        model->appendItem(item);
    return item;
}

// The ancestor must really be above the widget in the object tree, and layouts must have run, or
// the point is meaningless.
QPoint centreIn(QWidget *widget, QWidget *ancestor)
{
    return widget->mapTo(ancestor, widget->rect().center());
}

} // namespace

class TestWidgetGallery : public QObject
{
    Q_OBJECT

private slots:
    void rendersGallery();
};

// Works in three stages: build the column of widgets, show and grab it with the menu drawn on top,
// then sample the saved picture and the widgets' state. The picture is saved before the checks, so
// it is there to look at even when one of them fails.
void TestWidgetGallery::rendersGallery()
{
    QWidget gallery;
    gallery.setAutoFillBackground(true);
    gallery.setFixedWidth(640);
    auto *layout = new QVBoxLayout(&gallery);

    QVector<IndicatorLamp *> roundLamps, squareLamps;
    layout->addWidget(caption(QStringLiteral("LightButton: nine presets")));
    layout->addLayout(presetRow<LightButton>(roundLamps, QStringLiteral("ON")));
    layout->addWidget(caption(QStringLiteral("SquareLightButton: nine presets")));
    layout->addLayout(presetRow<SquareLightButton>(squareLamps, QStringLiteral("IO")));

    layout->addWidget(caption(QStringLiteral("Alarm phases (first, second) and rectangle mode")));
    auto *alarmRow = new QHBoxLayout;
    QVector<IndicatorLamp *> alarmLamps;
    // Lamps 0 and 1 are round, 2 and 3 square. Odd ones get a second alarm() and so show the
    // second phase. Calling alarm() directly leaves the timer stopped, so the phases stand still
    // for the picture.
    for (int i = 0; i < 4; ++i) {
        IndicatorLamp *lamp = i < 2 ? static_cast<IndicatorLamp *>(new LightButton)
                                    : static_cast<IndicatorLamp *>(new SquareLightButton);
        lamp->setFixedSize(52, 52);
        lamp->alarm();
        if (i % 2)
            lamp->alarm();
        alarmLamps.append(lamp);
        alarmRow->addWidget(lamp);
    }
    auto *rectLamp = new LightButton;
    rectLamp->setShowRect(true);
    rectLamp->setGreen();
    rectLamp->setText(QStringLiteral("RUN"));
    rectLamp->setFixedSize(90, 40);
    alarmRow->addWidget(rectLamp);
    alarmRow->addStretch();
    layout->addLayout(alarmRow);

    layout->addWidget(caption(QStringLiteral("TextScroll: still banner, centred 15 px below the top")));
    auto *stage = new QFrame;
    stage->setFrameShape(QFrame::Box);
    stage->setFixedHeight(64);
    stage->setStyleSheet(QStringLiteral("QFrame { background: #19232D; }"));
    layout->addWidget(stage);
    auto *banner = new TextScroll(stage);
    const QString bannerText = QStringLiteral("等待触发  Waiting for trigger");
    QFont probe(QStringLiteral("Microsoft Yahei"));
    // The same font size the banner picks for a height of 32, which is 24 pixels. The banner is
    // thus exactly as wide as its text, and centring by text width also centres the widget, as
    // checked at the end.
    probe.setPixelSize(int(0.75 * 32));
    banner->setGeometry(0, 0, QFontMetrics(probe).horizontalAdvance(bannerText), 32);
    banner->setText(bannerText, QColor(0x18, 0xbd, 0x9b), 0.0f);

    layout->addWidget(caption(QStringLiteral("LTreeModel in a tree view, with a disabled subtree")));

    // Declared after the gallery and so destroyed before it; the tree view copes with a model that
    // goes first.
    LTreeModel model(QStringList{QStringLiteral("参数"), QStringLiteral("值"), QStringLiteral("单位")});
    LTreeItem *basic = addRow(&model, nullptr, {QStringLiteral("Basic settings"), "", ""}, Qt::PartiallyChecked);
    addRow(&model, basic, {QStringLiteral("Pn000 Control mode"), "0", ""}, Qt::Checked);
    addRow(&model, basic, {QStringLiteral("Pn100 Speed gain"), "40.0", "Hz"}, Qt::Unchecked);
    LTreeItem *advanced = addRow(&model, nullptr, {QStringLiteral("Advanced (disabled)"), "", ""}, Qt::Unchecked);
    addRow(&model, advanced, {QStringLiteral("Pn200 Position filter"), "0.0", "ms"}, Qt::Unchecked);
    LTreeItem *nested = addRow(&model, advanced, {QStringLiteral("Pn300 Torque limits"), "", ""}, Qt::Checked);
    addRow(&model, nested, {QStringLiteral("Pn301 Forward limit"), "300", "%"}, Qt::Checked);
    // Only this item's own flag is cleared. The rows below keep theirs and must appear disabled
    // through their ancestor, which the check on the nested row relies on.
    advanced->setFlags(advanced->flags() & ~Qt::ItemIsEnabled);
    addRow(&model, nullptr, {QStringLiteral("Monitor"), "", ""}, Qt::Checked);

    auto *tree = new QTreeView;
    tree->setModel(&model);
    // Expands the rows present now, so it has to follow the filling of the model.
    tree->expandAll();
    tree->setFixedHeight(210);
    tree->header()->resizeSection(0, 300);
    layout->addWidget(tree);

    layout->addWidget(caption(QStringLiteral("FilterWidget with its menu open")));
    auto *filter = new FilterWidget;
    filter->setText(QStringLiteral("Pn1"));
    filter->setFixedWidth(260);
    layout->addWidget(filter);
    layout->addSpacing(130); // room for the menu

    gallery.show();
    QVERIFY(QTest::qWaitForWindowExposed(&gallery));
    // This first grab is thrown away. It makes the banner move, so that the second one shows it in
    // its final place.
    gallery.grab(); // the banner centres itself while it paints

    // The menu is a popup window of its own; it is drawn onto the picture where it opens.
    QToolButton *searchButton = nullptr;
    // A line edit's clear button may be a tool button too, so the search button is recognised by
    // its menu.
    for (QToolButton *button : filter->findChildren<QToolButton *>()) {
        if (button->menu())
            searchButton = button;
    }
    QVERIFY(searchButton);
    QMenu *menu = searchButton->menu();
    // The same corner is needed twice: in gallery coordinates for drawing into the picture, and in
    // screen coordinates for opening the popup.
    const QPoint menuPos = searchButton->mapTo(&gallery, searchButton->rect().bottomLeft());
    menu->popup(searchButton->mapToGlobal(searchButton->rect().bottomLeft()));
    QVERIFY(QTest::qWaitForWindowExposed(menu));

    QImage picture = gallery.grab().toImage().convertToFormat(QImage::Format_RGB32);
    {
        // The inner block ends the painter before the picture is saved and read.
        QPainter painter(&picture);
        painter.drawPixmap(menuPos, menu->grab());
    }
    menu->hide();

    // The macro must expand to a plain string literal, as QStringLiteral accepts nothing else.
    const QString path = QStringLiteral(ZK_GALLERY_PNG);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(picture.save(path));
    qInfo("gallery written to %s", qPrintable(path));

    // What the picture must show.
    for (int i = 0; i < 9; ++i) {
        // The centre of a 52 pixel lamp is (25, 25), so the round sample lies at (25, 37) and the
        // square one, after the further shift below, at (13, 39). That second point is also clear
        // of the text, so the first square lamp can be checked as well.
        const QPoint roundCentre = centreIn(roundLamps.at(i), &gallery) + QPoint(0, 12); // below the gloss
        const QPoint squareCentre = centreIn(squareLamps.at(i), &gallery) + QPoint(0, 8); // below the gloss
        const QColor face(PresetFaces[i]);
        if (i > 0) // the first carries text in its middle
            QCOMPARE(picture.pixelColor(roundCentre), face);
        QCOMPARE(picture.pixelColor(squareCentre.x() - 12, squareCentre.y() + 6), face);
    }
    // The first call of alarm() shows the alarm colour and the second the normal one.
    QCOMPARE(alarmLamps.at(0)->bgColor(), alarmLamps.at(0)->alarmColor());
    QCOMPARE(alarmLamps.at(1)->bgColor(), alarmLamps.at(1)->normalColor());
    QCOMPARE(banner->pos(), QPoint((stage->width() - banner->width()) / 2, 15));
    // Qt::CaseInsensitive is 0, so the negation tests for exactly that value.
    QVERIFY(!filter->caseSensitivity());
    QCOMPARE(filter->patternSyntax(), QRegExp::FixedString);
    const QModelIndex disabledChild = model.indexFromItem(nested, 0);
    QVERIFY(!model.flags(disabledChild).testFlag(Qt::ItemIsEnabled));
    QVERIFY(model.flags(model.indexFromItem(basic->childItems().first(), 0)).testFlag(Qt::ItemIsEnabled));
}

QTEST_MAIN(TestWidgetGallery)
#include "tst_widgetgallery.moc"
