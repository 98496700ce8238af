// Renders a two-axis parameter table of the sample drive database, online with a simulated
// drive, once per theme: unread, read, refused and edited cells, with bit fields expanded.
#include "tests/support/ColourTrail.h"
#include "tests/support/NodeRig.h"
#include "tests/support/TestApplication.h"

#include "device/model/DeviceModel.h"
#include "device/model/PnPrmItem.h"
#include "device/model/PnPrmUserModel.h"
#include "device/model/RegisterRows.h"
#include "functions/parameters/PnPrmDelegate.h"
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QTreeView>
#include <QtTest>

namespace {

// Any name other than "Dark" or "Light" falls through to the normal sheet, so a misspelt theme
// would not fail here. The directory macros are joined to the path by literal concatenation and
// must expand to string literals.
QString styleSheetFile(const QString &theme)
{
    if (theme == QLatin1String("Dark"))
        return QStringLiteral(ZK_QDARKSTYLE_DIR "/dark/darkstyle.qss");
    if (theme == QLatin1String("Light"))
        return QStringLiteral(ZK_QDARKSTYLE_DIR "/light/lightstyle.qss");
    return QStringLiteral(ZK_NORMAL_QSS);
}

} // namespace

class tst_ParamTableShot : public QObject
{
    Q_OBJECT
private slots:
    void shots_data()
    {
        // The values of a row are streamed in the order of these columns. Colours are written as
        // lower-case "#rrggbb", the form QColor::name() returns, because they are compared as
        // text. In the Normal row a read cell goes from "#c8ffce" to "#b6dcbd", a refused one from
        // "#ffc3c3" to "#dca8a8".
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("readSettled");
        QTest::addColumn<QString>("failed");
        QTest::addColumn<QString>("failedSettled");
        QTest::addColumn<QString>("unread");
        QTest::newRow("Normal") << "Normal" << "#cac7f0" << "#c8ffce" << "#b6dcbd" << "#ffc3c3" << "#dca8a8"
                                << "#dcdcdc";
        QTest::newRow("Light") << "Light" << "#a8a5c8" << "#a5d2a8" << "#99be9c" << "#d2a1a1" << "#be9191"
                               << "#bebebe";
        QTest::newRow("Dark") << "Dark" << "#484662" << "#2e6252" << "#345839" << "#763232" << "#58151f"
                              << "#626262";
    }
    void shots()
    {
        QFETCH(QString, theme);
        QFETCH(QString, edited);
        QFETCH(QString, read);
        QFETCH(QString, readSettled);
        QFETCH(QString, failed);
        QFETCH(QString, failedSettled);
        QFETCH(QString, unread);

        TestApplication app;
        app.setTheme(theme);
        QFile sheet(styleSheetFile(theme));
        QVERIFY(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));

        NodeRig rig(2);
        auto drive = rig::plugDrive(*rig.harness, QStringLiteral("SHOT-1"), 2, nullptr, false);
        // Register 0x003 answers with an exception, which gives the table its refused cell.
        // Refusal and start values are set before the drive goes on the bus below, so they are in
        // place when it comes online.
        SimRegisterDef refused;
        refused.area = RegArea_Pn;
        refused.index = 0x003;
        refused.exception = 2;
        drive->defineRegister(refused);
        drive->setValue(0, RegArea_Pn, 0x000, 0x0010);
        // Axis B starts at 0x1001; the edit of its second field further down builds on this value.
        drive->setValue(1, RegArea_Pn, 0x000, 0x1001);
        drive->setValue(1, RegArea_Pn, 0x001, 0x0100);
        rig.harness->bus()->plug(drive);
        QVERIFY(rig::waitOnline(rig.commu));

        DeviceModel model(0, &app, rig::entryTW(), rig.model());
        const auto pn = rig.model()->getRegisterMap().value(RegArea_Pn);
        // Finds a register's row by the id text in column 0, so the test does not depend on row
        // positions. An unknown register gives an invalid index, whose data is empty.
        auto rowOf = [&model](uint index) {
            for (int r = 0; r < model.pnUserModel->rowCount(); ++r) {
                const QModelIndex i = model.pnUserModel->index(r, 0);
                if (i.data().toString() == RegisterRows::registerId(0, index))
                    return i;
            }
            return QModelIndex();
        };
        // A read or refused cell shows its fresh colour for a while, then the settled one: the
        // trails see both however long the steps below take.
        ColourTrail readA(rowOf(0x000).siblingAtColumn(3));
        ColourTrail readB(rowOf(0x001).siblingAtColumn(4));
        ColourTrail refusedA(rowOf(0x003).siblingAtColumn(3));
        QWidget window;
        window.setWindowTitle(QStringLiteral("参数编辑"));
        auto *layout = new QHBoxLayout(&window);
        auto *splitter = new QSplitter;
        layout->addWidget(splitter);
        auto *groups = new QTreeView;
        groups->setModel(model.groupModel);
        groups->setIndentation(10);
        groups->expandAll();
        auto *table = new QTreeView;
        PnPrmDelegate delegate;
        table->setModel(model.pnUserModel);
        model.addTreeView(model.pnUserModel, table);
        table->setItemDelegate(&delegate);
        // With the last section stretched, the last column would fill the free space and lose the
        // fixed width set for it below.
        table->header()->setStretchLastSection(false);
        const QList<int> widths{110, 300, 80, 200, 200, 100, 100, 100, 100};
        for (int c = 0; c < widths.size(); ++c)
            table->header()->resizeSection(c, widths.at(c));
        splitter->addWidget(groups);
        splitter->addWidget(table);
        splitter->setStretchFactor(0, 1);
        splitter->setStretchFactor(1, 8);
        window.resize(1600, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Read while the table shows, so the rows follow each answer.
        QList<RegisterCell *> good;
        // Each map entry is a list with one cell per axis, so the block read covers both axes of
        // the four registers.
        for (uint index : {0x000u, 0x001u, 0x002u, 0x00Au})
            good << pn.value(index);
        QVERIFY(rig.commu->ReadRegCellListBlock(good, true, CommuNode::Priority(1), 5000));
        // The refused register is read by itself, so that its failure does not turn the result of
        // the block above to false.
        QVERIFY(!rig.commu->ReadRegCellListBlock(pn.value(0x003), true, CommuNode::Priority(1), 5000));

        // Edits through the view: the second field of Pn000 on axis B, the word of Pn00A on axis A.
        const QModelIndex field = model.pnUserModel->index(1, 4, rowOf(0x000));
        table->edit(field);
        auto *list = table->findChild<QComboBox *>();
        QVERIFY(list);
        list->hidePopup();
        list->setCurrentIndex(1);
        // The signals stand in for the user leaving the list: the view stores the entry on
        // commitData and drops the editor on closeEditor, so the commit has to come first.
        emit delegate.commitData(list);
        emit delegate.closeEditor(list);
        // Slot 1 of the cell holds the edit. Picking entry 1 in the second field changes only the
        // second hex digit from the right: 0x1001 becomes 0x1011.
        QCOMPARE(pn.value(0x000).at(1)->getRegValue(1), 0x1011u);
        const QModelIndex word = rowOf(0x00A).siblingAtColumn(3);
        table->setCurrentIndex(word);
        table->edit(word);
        auto *edit = table->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->setText(QStringLiteral("0012"));
        QTest::keyClick(edit, Qt::Key_Enter);
        // Without a current or selected cell no highlight covers the background colours in the
        // picture.
        table->setCurrentIndex(QModelIndex());
        table->clearSelection();

        for (uint index : {0x000u, 0x00Au, 0x00Cu})
            table->expand(rowOf(index));

        // The row is looked up anew on each call, and the colour is taken from the model, not from
        // the painted pixels.
        auto colour = [&](uint index, int column) {
            return rowOf(index).siblingAtColumn(column).data(Qt::BackgroundRole).value<QColor>().name();
        };
        QCOMPARE(colour(0x000, 4), edited);
        QCOMPARE(colour(0x00A, 3), edited);
        // Register 0x004 is neither read, refused nor edited in this test, so it keeps the colour
        // of an unread cell.
        QCOMPARE(colour(0x004, 3), unread);
        // The shot shows the colours a table keeps once the reads have settled. What a cell shows
        // while its read runs depends on when the queued changes arrive; it ends fresh, then settled.
        auto afterRead = [](const ColourTrail &trail) { return trail.colours.mid(trail.colours.size() - 2); };
        // While a trail has fewer than two colours the start position is negative and mid()
        // returns the whole list. That cannot equal the two expected colours, so the wait goes on.
        QTRY_COMPARE_WITH_TIMEOUT(afterRead(readA), (QStringList{read, readSettled}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(afterRead(readB), (QStringList{read, readSettled}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(afterRead(refusedA), (QStringList{failed, failedSettled}), 20000);
        // Axis A of Pn000 was only read, so the edit on axis B must not have changed its colour.
        QCOMPARE(colour(0x000, 3), readSettled);
        QCOMPARE(colour(0x001, 4), readSettled);
        QCOMPARE(colour(0x003, 3), failedSettled);
        QCOMPARE(rowOf(0x00A).siblingAtColumn(3).data().toString(), QStringLiteral("0012"));

        const QString path = QStringLiteral(ZK_SHOT_DIR "/param-table-%1.png").arg(theme.toLower());
        // save() does not create directories, so the path is made first; mkpath also succeeds when
        // it already exists.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(window.grab().save(path));
        qInfo("written %s", qPrintable(path));
        // The application object outlives the data row, so the sheet is taken off again before the
        // next theme.
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(tst_ParamTableShot)
#include "tst_ParamTableShot.moc"
