// The oscilloscope's channel setting trees over a simulated drive: rows built from the chosen
// channels, edits through the delegate stored and shown in the curves, visibility, the
// palette, and pictures of both trees per theme.
#include "oscilloscope/model/OscColorMap.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/settings/OscChSettingItems.h"
#include "plot/LGraph.h"
#include "tests/oscilloscope/OscModelRig.h"
#include "tests/support/DialogAnswers.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTabWidget>
#include <QTreeView>

namespace Key = TraceChannelKey;

namespace {

// Order matters: the tests use one number both as an index into these lists and as the row in the
// tree, so row n has to show entry n.
const QList<quint32> kValues{Key::value(0, 0x10), Key::value(1, 0x11), Key::value(1, 0x12)};
const QList<quint32> kIos{Key::io(0, 1), Key::io(1, 2)};

} // namespace

// Tests the path of an edit from a tree cell to the stored channel and on to its curves. Each test
// gets its own model from init(), with the channels above chosen and their curves calculated. It
// then changes a cell through commit() or setData(), or stores a changed set and rebuilds the
// tree, and reads back through deviceSet() and the rows. Rows are looked up by position with
// valueRow() and ioRow(), and cleanup() takes the model down before the next test.
class tst_OscChTree : public QObject, private OscRigBase
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rowsFollowTheChoice();
    void captionAndAxisText_data();
    void captionAndAxisText();
    void offsetsAndScale_data();
    void offsetsAndScale();
    void colourEdits();
    void colourOutsidePalette();
    void visibilityHidesBothCurves();
    void editorsByColumn_data();
    void editorsByColumn();
    void pictures_data();
    void pictures();

private:
    LTreeItem *valueRow(int n) const;
    LTreeItem *ioRow(int n) const;
    void commit(QTreeView *view, LTreeItem *row, int column, const std::function<void(QWidget *)> &edit);
    S_OscDeviceSet deviceSet() const;

    std::unique_ptr<OscilloscopeModel> osc;
};

void tst_OscChTree::initTestCase()
{
    QVERIFY(setUpRig());
}

void tst_OscChTree::cleanupTestCase()
{
    // The model was built on the rig's app, so it has to go before the rig does.
    osc.reset();
    tearDownRig();
}

void tst_OscChTree::init()
{
    // A new model for every test and every data row, so that edits made in one cannot show up in
    // the next.
    osc.reset(new OscilloscopeModel(app.get(), 0));
    S_OscSetting s = osc->getTraceSetting();
    // Set before the project is built and the channels are clicked; the colour and visibility
    // tests rely on value channels having both a time and a frequency graph.
    s.maxPoints = 20000;
    s.domainMode = 3;
    s.freqOn = 2;
    osc->setTraceSetting(s);
    QCOMPARE(osc->builtRealTimeProject(), QString());
    for (quint32 k : kValues + kIos)
        QVERIFY(oscrig::click(*osc, k, true));
    // A ramp in every value ring and a square wave in every IO ring.
    S_OscReceive *r = osc->getDeviceReceive(0);
    // 200 points half a unit apart, with keys from 0 to 99.5. Value rings get the index itself, IO
    // rings change level every 10 points: 0 for points 0 to 9, 1 for 10 to 19. All rings are
    // filled, so it does not matter which ring a chosen channel reads.
    for (int i = 0; i < 200; ++i) {
        for (SampleRing *ring : r->valueRings)
            ring->push(i * 0.5, i);
        for (SampleRing *ring : r->ioRings)
            ring->push(i * 0.5, (i / 10) & 1);
    }
    // The calculation thread refuses a start while it is running, so a run set off by the clicks
    // has to end before the next line can succeed. The second settle() then waits for the curves
    // that the tests read.
    oscrig::settle(*osc); // what the choices started
    QVERIFY(osc->startOscCalculate());
    oscrig::settle(*osc);
}

void tst_OscChTree::cleanup()
{
    DialogAnswers answers;
    osc->clearProject();
    osc.reset();
    // Comes after the model is gone, so that objects left to deleteLater() are destroyed now and
    // not in the middle of the next test.
    rig::flushDeferredDeletes();
}

// The tree has two levels: the top row is the device and its children are the channels, so n
// counts below index(0, 0). Call this again after the tree is rebuilt instead of keeping the
// pointer.
LTreeItem *tst_OscChTree::valueRow(int n) const
{
    LTreeModel *m = osc->getValueTreeModel();
    return m->itemFromIndex(m->index(n, 0, m->index(0, 0)));
}

LTreeItem *tst_OscChTree::ioRow(int n) const
{
    LTreeModel *m = osc->getIoTreeModel();
    return m->itemFromIndex(m->index(n, 0, m->index(0, 0)));
}

// Returns a copy of the stored set. Changing a plain field such as color or scale takes effect
// once the set goes back through setDeviceObj(), whereas the graphs it points to are those of the
// plot, so their pens and visibility can be read from a copy.
S_OscDeviceSet tst_OscChTree::deviceSet() const
{
    S_OscDeviceSet set;
    osc->getDeviceObj(0, set);
    return set;
}

// Opens the cell's editor through the view's delegate, edits it and commits it.
void tst_OscChTree::commit(QTreeView *view, LTreeItem *row, int column, const std::function<void(QWidget *)> &edit)
{
    // The cast is unchecked: the view passed in must show an LTreeModel, as both setting trees do.
    auto *model = static_cast<LTreeModel *>(view->model());
    const QModelIndex idx = model->indexFromItem(row, column);
    QAbstractItemDelegate *delegate = view->itemDelegateForColumn(column);
    // A failing QVERIFY returns from this helper, not from the calling test, which is marked as
    // failed but runs on.
    QVERIFY(delegate);
    std::unique_ptr<QWidget> editor(delegate->createEditor(view->viewport(), QStyleOptionViewItem(), idx));
    QVERIFY(editor);
    delegate->setEditorData(editor.get(), idx);
    edit(editor.get());
    // Called directly, because the editor was created here and not by the view, which therefore
    // would not commit it.
    delegate->setModelData(editor.get(), model, idx);
    // An edit of an offset or scale changes the curve points too; wait for that, or the caller
    // could compare old points.
    oscrig::settle(*osc);
}

void tst_OscChTree::rowsFollowTheChoice()
{
    LTreeModel *values = osc->getValueTreeModel();
    LTreeModel *ios = osc->getIoTreeModel();
    QCOMPARE(values->rowCount(), 1);
    QCOMPARE(values->index(0, 0).data().toString(), QStringLiteral("0-SIM-DRIVE"));
    QCOMPARE(ios->index(0, 0).data().toString(), QStringLiteral("0-SIM-DRIVE"));
    QCOMPARE(values->rowCount(values->index(0, 0)), 3);
    QCOMPARE(ios->rowCount(ios->index(0, 0)), 2);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(static_cast<OscValueItem *>(valueRow(n))->key(), kValues.at(n));
    // Unchoosing a channel rebuilds the rows.
    QVERIFY(oscrig::click(*osc, kValues.at(1), false));
    // With the middle channel gone the last one moves up, so kValues[2] is now found in row 1.
    QCOMPARE(values->rowCount(values->index(0, 0)), 2);
    QCOMPARE(static_cast<OscValueItem *>(valueRow(1))->key(), kValues.at(2));
}

// Axis numbers count from 0 for A; numbers with no letter must give a question mark rather than a
// wrong letter.
void tst_OscChTree::captionAndAxisText_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<QString>("text");
    QTest::newRow("A") << 0 << QStringLiteral("轴A");
    QTest::newRow("D") << 3 << QStringLiteral("轴D");
    QTest::newRow("5") << 5 << QStringLiteral("轴?");
    QTest::newRow("negative") << -1 << QStringLiteral("轴?");
}

void tst_OscChTree::captionAndAxisText()
{
    QFETCH(int, axis);
    QFETCH(QString, text);
    QCOMPARE(oscAxisText(axis), text);
    S_OscDeviceSet set = deviceSet();
    S_OscValueChannel &ch = set.valueChannels[kValues.at(0)];
    // The field is a quint8, so the row of the "negative" case gets 255 where oscAxisText() above
    // got -1. Both have to end in the same text.
    ch.axis = quint8(axis);
    QVERIFY(osc->setDeviceObj(0, set));
    // Rebuilds the rows from the set just stored, before their texts are read.
    osc->reflashChSettingTree();
    QCOMPARE(valueRow(0)->data(0, Qt::DisplayRole).toString(), text + "-" + ch.Names.getName());
    QCOMPARE(valueRow(0)->data(1, Qt::DisplayRole).toString(), ch.Unit);
    QCOMPARE(valueRow(0)->data(2, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    S_OscValueChannel c;
    c.axis = 0;
    c.SelNo = 0x1A2;
    // The same name under both languages keeps the expected caption independent of the language in
    // use. The caption itself writes the axis as a number and SelNo in hex.
    c.Names.names.insert(QStringLiteral("chinese"), QStringLiteral("N"));
    c.Names.names.insert(QStringLiteral("english"), QStringLiteral("N"));
    QCOMPARE(c.caption(), QStringLiteral("Axis0-0x1A2|N"));
}

void tst_OscChTree::offsetsAndScale_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<double>("number");
    QTest::newRow("x offset") << int(OscValueItem::XOffset) << 2.5;
    QTest::newRow("y offset") << int(OscValueItem::YOffset) << -7.25;
    QTest::newRow("scale") << int(OscValueItem::Scale) << 3.0;
    // With scale 0 every value becomes 0 * value + 0, while the keys and the number of points stay
    // as they were.
    QTest::newRow("scale 0 flattens") << int(OscValueItem::Scale) << 0.0;
}

void tst_OscChTree::offsetsAndScale()
{
    QFETCH(int, column);
    QFETCH(double, number);
    // A copy, not a reference, so that the old points survive the recalculation and can be
    // compared with the new ones.
    const QCPGraphDataContainer before = *deviceSet().valueChannels.value(kValues.at(1)).timeData;
    QCOMPARE(before.size(), 200);
    commit(osc->getValueTreeView(), valueRow(1), column, [number](QWidget *e) {
        auto *box = qobject_cast<QDoubleSpinBox *>(e);
        QVERIFY(box);
        // The box rounds to two decimals, so the numbers in the table must not have more, or the
        // exact comparisons below would fail.
        QCOMPARE(box->decimals(), 2);
        box->setValue(number);
    });
    const S_OscValueChannel ch = deviceSet().valueChannels.value(kValues.at(1));
    // The two columns not edited must keep their defaults: offsets 0 and scale 1.
    const double x = column == OscValueItem::XOffset ? number : 0.0;
    const double y = column == OscValueItem::YOffset ? number : 0.0;
    const double scale = column == OscValueItem::Scale ? number : 1.0;
    QCOMPARE(ch.xOffset, x);
    QCOMPARE(ch.yOffset, y);
    QCOMPARE(ch.scale, scale);
    QCOMPARE(valueRow(1)->data(column, Qt::DisplayRole).toDouble(), number);
    const QCPGraphDataContainer &after = *ch.timeData;
    QCOMPARE(after.size(), before.size());
    // Every 17th point, 12 of the 200. A point at 8.5 with value 17 moves to 11 with x offset 2.5,
    // or gets the value 9.75 with y offset -7.25, or 51 with scale 3. Scale applies before the y
    // offset.
    for (int k = 0; k < after.size(); k += 17) {
        const QCPGraphData b = *(before.constBegin() + k);
        const QCPGraphData a = *(after.constBegin() + k);
        QCOMPARE(a.key, b.key + x);
        QCOMPARE(a.value, b.value * scale + y);
    }
    // The other channels are untouched.
    QCOMPARE(deviceSet().valueChannels.value(kValues.at(0)).xOffset, 0.0);
}

void tst_OscChTree::colourEdits()
{
    // Takes the name from the palette itself, which must hold at least six colours for this index.
    const QString name = g_OscColorMap.keys().at(5);
    const QColor colour = g_OscColorMap.value(name);
    commit(osc->getIoTreeView(), ioRow(1), OscIOItem::Colour, [&](QWidget *e) {
        auto *box = qobject_cast<QComboBox *>(e);
        QVERIFY(box);
        QCOMPARE(box->count(), g_OscColorMap.size());
        QCOMPARE(box->itemData(3, Qt::DecorationRole).value<QColor>(), g_OscColorMap.value(box->itemText(3)));
        box->setCurrentText(name);
    });
    const S_OscIOChannel io = deviceSet().ioChannels.value(kIos.at(1));
    QCOMPARE(io.color, colour);
    // The pen is checked as well as the stored colour, because the edit has to reach the graph
    // already in the plot.
    QCOMPARE(io.graph->getGraph()->pen().color(), colour);
    QCOMPARE(ioRow(1)->data(OscIOItem::Colour, Qt::DisplayRole).toString(), name);
    QCOMPARE(ioRow(1)->data(OscIOItem::Colour, Qt::BackgroundRole).value<QColor>(), colour);

    // A value channel: both curves take it.
    commit(osc->getValueTreeView(), valueRow(0), OscValueItem::Colour,
           [&](QWidget *e) { qobject_cast<QComboBox *>(e)->setCurrentText(name); });
    const S_OscValueChannel ch = deviceSet().valueChannels.value(kValues.at(0));
    QCOMPARE(ch.timeGraph->getGraph()->pen().color(), colour);
    QCOMPARE(ch.freqGraph->getGraph()->pen().color(), colour);

    // Nothing selected: nothing changes.
    commit(osc->getValueTreeView(), valueRow(0), OscValueItem::Colour,
           [&](QWidget *e) { qobject_cast<QComboBox *>(e)->setCurrentIndex(-1); });
    QCOMPARE(deviceSet().valueChannels.value(kValues.at(0)).color, colour);
    QCOMPARE(valueRow(0)->data(OscValueItem::Colour, Qt::DisplayRole).toString(), name);
}

// A stored colour need not be in the palette. The cell then shows neither name nor background, and
// the editor opens with nothing selected. As colourEdits() shows, committing that state changes
// nothing, so opening and closing the editor keeps the colour.
void tst_OscChTree::colourOutsidePalette()
{
    S_OscDeviceSet set = deviceSet();
    set.valueChannels[kValues.at(2)].color = QColor(1, 2, 3);
    QVERIFY(osc->setDeviceObj(0, set));
    osc->reflashChSettingTree();
    QCOMPARE(valueRow(2)->data(OscValueItem::Colour, Qt::DisplayRole).toString(), QString());
    QVERIFY(!valueRow(2)->data(OscValueItem::Colour, Qt::BackgroundRole).isValid());
    const QModelIndex idx = osc->getValueTreeModel()->indexFromItem(valueRow(2), OscValueItem::Colour);
    QAbstractItemDelegate *delegate = osc->getValueTreeView()->itemDelegateForColumn(OscValueItem::Colour);
    std::unique_ptr<QWidget> editor(delegate->createEditor(osc->getValueTreeView(), QStyleOptionViewItem(), idx));
    delegate->setEditorData(editor.get(), idx);
    QCOMPARE(qobject_cast<QComboBox *>(editor.get())->currentIndex(), -1);
}

void tst_OscChTree::visibilityHidesBothCurves()
{
    LTreeModel *m = osc->getValueTreeModel();
    // Fetched once, as toggling visibility keeps the same graphs. After the plot is rebuilt
    // further down, the set is fetched again.
    const S_OscValueChannel ch = deviceSet().valueChannels.value(kValues.at(1));
    QVERIFY(ch.timeGraph && ch.freqGraph);
    QVERIFY(ch.timeGraph->getGraph()->visible());
    // The check box has no editor: a click on it in a view arrives as setData() with the check
    // state role, so the test takes that way instead of commit().
    m->setData(m->indexFromItem(valueRow(1), OscValueItem::Visible), Qt::Unchecked, Qt::CheckStateRole);
    QVERIFY(!ch.timeGraph->getGraph()->visible());
    QVERIFY(!ch.freqGraph->getGraph()->visible());
    QVERIFY(deviceSet().valueChannels.value(kValues.at(0)).timeGraph->getGraph()->visible());
    m->setData(m->indexFromItem(valueRow(1), OscValueItem::Visible), Qt::Checked, Qt::CheckStateRole);
    QVERIFY(ch.timeGraph->getGraph()->visible());
    QVERIFY(ch.freqGraph->getGraph()->visible());

    LTreeModel *io = osc->getIoTreeModel();
    const S_OscIOChannel bit = deviceSet().ioChannels.value(kIos.at(0));
    io->setData(io->indexFromItem(ioRow(0), OscIOItem::Visible), Qt::Unchecked, Qt::CheckStateRole);
    QVERIFY(!bit.graph->getGraph()->visible());
    // Not stored: a rebuild of the plot shows it again.
    osc->effectLOscilloscope();
    QVERIFY(deviceSet().ioChannels.value(kIos.at(0)).graph->getGraph()->visible());
}

// An empty editor name means that the column cannot be edited through the delegate.
void tst_OscChTree::editorsByColumn_data()
{
    QTest::addColumn<bool>("ioTree");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("editor");
    QTest::newRow("value name") << false << 0 << QString();
    QTest::newRow("value unit") << false << 1 << QString();
    QTest::newRow("value colour") << false << 3 << "QComboBox";
    QTest::newRow("value x offset") << false << 4 << "QDoubleSpinBox";
    QTest::newRow("value scale") << false << 6 << "QDoubleSpinBox";
    QTest::newRow("io name") << true << 0 << QString();
    QTest::newRow("io colour") << true << 2 << "QComboBox";
}

void tst_OscChTree::editorsByColumn()
{
    QFETCH(bool, ioTree);
    QFETCH(int, column);
    QFETCH(QString, editor);
    LTreeItem *row = ioTree ? ioRow(0) : valueRow(0);
    LTreeModel *m = ioTree ? osc->getIoTreeModel() : osc->getValueTreeModel();
    const QModelIndex idx = m->indexFromItem(row, column);
    QWidget parent;
    // Mode 0 belongs to the value tree and mode 1 to the IO tree. Each row is tried with both,
    // since the column numbers differ: colour is column 3 in one tree and 2 in the other. A
    // delegate of the wrong mode must give no editor.
    for (int mode : {0, 1}) {
        OscChSettingDelegate delegate(mode);
        std::unique_ptr<QWidget> w(delegate.createEditor(&parent, QStyleOptionViewItem(), idx));
        const bool expected = !editor.isEmpty() && mode == (ioTree ? 1 : 0);
        QCOMPARE(bool(w), expected);
        if (w) {
            QCOMPARE(w->metaObject()->className(), qPrintable(editor));
            QCOMPARE(w->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
            if (auto *box = qobject_cast<QDoubleSpinBox *>(w.get())) {
                QCOMPARE(box->maximum(), 999999999.0);
                // A scale cannot go below 0, so a curve can be flattened but not mirrored; offsets
                // may have either sign.
                QCOMPARE(box->minimum(), column == OscValueItem::Scale ? 0.0 : -999999999.0);
            }
        }
    }
    // A mode other than 0 and 1 offers no editor, for a valid index or an invalid one.
    OscChSettingDelegate other(2);
    QVERIFY(!other.createEditor(&parent, QStyleOptionViewItem(), idx));
    QVERIFY(!other.createEditor(&parent, QStyleOptionViewItem(), QModelIndex()));
}

void tst_OscChTree::pictures_data()
{
    QTest::addColumn<QString>("qss");
    QTest::newRow("normal") << QStringLiteral(ZK_NORMAL_QSS);
    QTest::newRow("dark") << QStringLiteral(ZK_QDARKSTYLE_DIR "/dark/darkstyle.qss");
}

// Saves one picture per tab and theme for looking at; the test itself checks just that a picture
// was taken and written, not what it shows.
void tst_OscChTree::pictures()
{
    QFETCH(QString, qss);
    QFile file(qss);
    QVERIFY(file.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    S_OscDeviceSet set = deviceSet();
    // Values other than the defaults, so that the pictures show filled-in offset and scale cells.
    set.valueChannels[kValues.at(0)].xOffset = 2.5;
    set.valueChannels[kValues.at(2)].scale = 0.5;
    QVERIFY(osc->setDeviceObj(0, set));
    osc->reflashChSettingTree();
    QTabWidget *tabs = osc->getSettingTabs();
    tabs->resize(760, 200);
    // Saving does not create directories, so this has to come before the first save().
    QVERIFY(QDir().mkpath(QStringLiteral(ZK_SHOT_DIR)));
    // Starts at 1, so the first tab gets no picture.
    for (int t = 1; t < tabs->count(); ++t) {
        tabs->setCurrentIndex(t);
        tabs->show();
        QVERIFY(QTest::qWaitForWindowExposed(tabs));
        QTest::qWait(50);
        const QImage picture = tabs->grab().toImage();
        QVERIFY(!picture.isNull());
        // Theme and tab number are both in the name, as in osc-channel-tree-dark-1.png, so no
        // picture overwrites another.
        const QString path =
            QStringLiteral(ZK_SHOT_DIR "/osc-channel-tree-%1-%2.png").arg(QTest::currentDataTag()).arg(t);
        QVERIFY(picture.save(path));
    }
    tabs->hide();
    // The style sheet belongs to the whole application and would otherwise carry over into
    // whatever runs next.
    qApp->setStyleSheet(QString());
}

// Views, editors and graphs are widgets or draw in them, so a full QApplication is needed here.
QTEST_MAIN(tst_OscChTree)
#include "tst_oscchtree.moc"
