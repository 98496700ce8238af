/*
 * Checks which editor the parameter table offers for a cell, where it is placed, how the cell grid
 * is painted and what an entry leaves in the register. The first tests call the delegate directly
 * on indexes of the user model; the later ones open the editor in a real view and leave it by key
 * press. There the value goes from slot 0 of the cell into the editor and from the editor into
 * slot 1, so slot 0 has to stay untouched by an edit. Each test builds its own set of models and
 * delegate.
 */
#include "tests/device/ParamFixtures.h"
#include "tests/support/TestApplication.h"

#include "device/model/DeviceModel.h"
#include "device/widgets/FormFields.h"
#include "device/model/PnPrmUserModel.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/parameters/PnPrmDelegate.h"
#include "widgets/LTreeModel.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QPainter>
#include <QTreeView>
#include <QtTest>

namespace {

// Member order matters: the model takes pointers to the application and the servo, so both are
// built before it and destroyed after it. Editors created with the parent widget are deleted
// together with it.
struct Rig
{
    TestApplication app;
    ServoModel servo{2, fixture::entry()};
    DeviceModel model{0, &app, fixture::entry(), &servo};
    PnPrmDelegate delegate;
    QWidget parent;

    // The user level is set before any index is taken; the row numbers used in the tests hold for
    // this level.
    Rig() { model.pnUserModel->setUserLevel(4); }
    // Proxy index of a register (row order of the fixture) and column; a field's row below it.
    QModelIndex at(int row, int column, int field = -1) const
    {
        // Field rows are children of column 0, so the parent index uses column 0 whatever column
        // is asked for. For example, at(0, 4, 0) is the first field of the first register in the
        // column of axis B.
        const PnPrmUserModel *f = model.pnUserModel;
        return field < 0 ? f->index(row, column) : f->index(field, column, f->index(row, 0));
    }
    RegisterCell *cell(uint index, int axis) const { return servo.getRegisterCell(quint8(axis), 0, index); }
};

// Only the rectangle is filled in; everything else keeps the default of a style option, as no view
// is involved.
QStyleOptionViewItem option(const QRect &rect)
{
    QStyleOptionViewItem o;
    o.rect = rect;
    return o;
}

} // namespace

class tst_PnPrmDelegate : public QObject
{
    Q_OBJECT
private slots:
    void sizeHint()
    {
        Rig r;
        // The row height is 30 although the option is only 10 high: the hint does not follow the
        // rectangle passed in.
        QCOMPARE(r.delegate.sizeHint(option(QRect(0, 0, 50, 10)), r.at(0, 1)).height(), 30);
    }

    // Editors come from the row behind the proxy index, only for axis columns.
    void createEditor_data()
    {
        // A field of -1 means the register row itself. An empty kind means that no editor may be
        // created; the read-only register is judged separately in the test.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("kind");
        QTest::newRow("DEC axis A") << 1 << 3 << -1 << "QDoubleSpinBox";
        QTest::newRow("HEX axis B") << 0 << 4 << -1 << "QLineEdit";
        QTest::newRow("field axis B") << 0 << 4 << 0 << "QComboBox";
        QTest::newRow("name column") << 0 << 1 << -1 << "";
        QTest::newRow("default column") << 0 << 5 << -1 << "";
        // What keeps this register from being edited is the flag of the model, not the delegate.
        QTest::newRow("read-only register") << 2 << 3 << -1 << "";
    }
    void createEditor()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, field);
        QFETCH(QString, kind);
        Rig r;
        QWidget *editor = r.delegate.createEditor(&r.parent, option(QRect()), r.at(row, column, field));
        if (kind.isEmpty() && row != 2) {
            QVERIFY(!editor);
            return;
        }
        if (row == 2) {
            // the row offers an editor, but the view never asks: the column is not editable
            QVERIFY(!(r.model.pnUserModel->flags(r.at(row, column)) & Qt::ItemIsEditable));
            // The pointer may be null here, which delete accepts. The editor is not used any
            // further.
            delete editor;
            return;
        }
        QVERIFY(editor);
        // The class name has to match exactly, so a subclass with its own meta-object would fail
        // here, even if a cast to the expected type succeeds.
        QCOMPARE(QString(editor->metaObject()->className()), kind);
        QCOMPARE(editor->parentWidget(), &r.parent);
        QCOMPARE(editor->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
        QCOMPARE(editor->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    }

    void unmappableIndexes()
    {
        Rig r;
        // the tree itself, not a proxy
        QVERIFY(!r.delegate.createEditor(&r.parent, option(QRect()), r.model.pnModel->index(0, 3)));
        QVERIFY(!r.delegate.createEditor(&r.parent, option(QRect()), QModelIndex()));
        // a proxy over a tree of plain items
        QIdentityProxyModel proxy;
        // Here there is a proxy, but the items behind it are not register rows, so being a proxy
        // alone is not enough.
        proxy.setSourceModel(r.model.groupModel);
        QVERIFY(!r.delegate.createEditor(&r.parent, option(QRect()), proxy.index(0, 0)));
        // nothing happens for them
        QLineEdit edit;
        // These two calls have to return without touching a register row; getting past them is the
        // check.
        r.delegate.setEditorData(&edit, proxy.index(0, 0));
        r.delegate.setModelData(&edit, &proxy, proxy.index(0, 0));
        // An unusual geometry is set first, so that any move or resize by the delegate would show
        // in the comparison.
        edit.setGeometry(1, 2, 3, 4);
        r.delegate.updateEditorGeometry(&edit, option(QRect(10, 10, 100, 30)), r.model.pnModel->index(0, 3));
        QCOMPARE(edit.geometry(), QRect(1, 2, 3, 4));
    }

    // Lists are as wide as their widest entry and at most 500; a field's list opens a row lower.
    void geometry_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("combo");
        // The width of the entries depends on the font of the machine, so it cannot be written
        // down here and is worked out in the test.
        QTest::addColumn<int>("width");   // -1: 1.2 x the widest entry
        QTest::addColumn<int>("y");
        QTest::newRow("line edit") << 0 << -1 << false << 500 << 20;
        // The cell starts at y 20 and is 30 high, so a list opening one row lower starts at 50.
        QTest::newRow("field list") << 0 << 0 << true << -1 << 50;
        QTest::newRow("field list too wide") << 4 << 0 << true << 500 << 50;
        // The register row of a bit register gets a list without entries: the widest entry is 0,
        // and so is the width.
        QTest::newRow("empty list of a bit register") << 4 << -1 << true << 0 << 20;
    }
    void geometry()
    {
        QFETCH(int, row);
        QFETCH(int, field);
        QFETCH(bool, combo);
        QFETCH(int, width);
        QFETCH(int, y);
        Rig r;
        const QModelIndex index = r.at(row, 3, field);
        const QStyleOptionViewItem o = option(QRect(10, 20, 800, 30));
        // The editor is declared after the rig and so is deleted before its parent widget, which
        // drops it from its children; it is not deleted twice.
        std::unique_ptr<QWidget> editor(r.delegate.createEditor(&r.parent, o, index));
        QVERIFY(editor);
        QCOMPARE(bool(qobject_cast<QComboBox *>(editor.get())), combo);
        r.delegate.updateEditorGeometry(editor.get(), o, index);
        if (width < 0) {
            auto *list = qobject_cast<QComboBox *>(editor.get());
            qreal widest = 0;
            for (int i = 0; i < list->count(); ++i)
                widest = qMax(widest, QFontMetricsF(list->font()).boundingRect(list->itemText(i)).width());
            // Same arithmetic as expected of the delegate: the widest entry times 1.2, cut to a
            // whole number. A widest entry of 100 gives 120.
            width = int(widest * 1.2);
            // The result must lie below the limit of 500, otherwise this row would test the cap
            // and not the factor.
            QVERIFY(width > 0 && width < 500);
        }
        QCOMPARE(editor->geometry(), QRect(10, y, width, 30));
    }

    // A one-pixel grid over each cell: black on the dark theme, white on the others.
    void gridColour_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QColor>("grid");
        QTest::newRow("Dark") << "Dark" << QColor(Qt::black);
        QTest::newRow("Light") << "Light" << QColor(Qt::white);
        QTest::newRow("Normal") << "Normal" << QColor(Qt::white);
    }
    void gridColour()
    {
        QFETCH(QString, theme);
        QFETCH(QColor, grid);
        Rig r;
        r.app.setTheme(theme);
        QImage image(60, 30, QImage::Format_RGB32);
        // Red is neither of the grid colours, so a pixel the delegate leaves unpainted cannot pass
        // as grid.
        image.fill(Qt::red);
        {
            // The inner scope ends the painter before the pixels are read back from the image.
            QPainter painter(&image);
            r.delegate.paint(&painter, option(QRect(0, 0, 60, 30)), r.at(1, 1));
        }
        // The image is 60 by 30, so x 59 and y 29 are its last column and row: the points lie on
        // the left, right and bottom edges, two of them in corners.
        for (const QPoint &p : {QPoint(0, 0), QPoint(59, 15), QPoint(30, 29), QPoint(0, 29)})
            QCOMPARE(image.pixelColor(p), grid);
        // The middle of the cell must differ, or a cell filled completely with the grid colour
        // would pass as well.
        QVERIFY(image.pixelColor(30, 15) != grid);
    }

    // Through a view: the edit lands in the edit slot when the user presses Enter.
    void editInView()
    {
        Rig r;
        QTreeView view;
        view.setModel(r.model.pnUserModel);
        r.model.addTreeView(r.model.pnUserModel, &view);
        view.setItemDelegate(&r.delegate);
        view.resize(1200, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Slot 0 holds the value of the drive; the editor starts from it.
        r.cell(0x01A, 1)->setRegRawValue(0, 500);
        const QModelIndex index = r.at(1, 4);
        view.setCurrentIndex(index);
        view.edit(index);
        auto *spin = view.findChild<QDoubleSpinBox *>();
        QVERIFY(spin);
        QCOMPARE(spin->value(), 500.0);
        spin->setValue(321);
        QTest::keyClick(spin, Qt::Key_Enter);
        // The view may hide a closed editor first and delete it later from the event loop, so both
        // gone and hidden count as closed.
        QTRY_VERIFY(!view.findChild<QDoubleSpinBox *>() || !view.findChild<QDoubleSpinBox *>()->isVisible());
        // The entry goes to slot 1 with state 6, while slot 0 keeps 500. The cell then displays
        // the entry, not the drive value.
        QCOMPARE(r.cell(0x01A, 1)->getRegValue(1), 321u);
        QCOMPARE(r.cell(0x01A, 1)->getRegState(1), 6);
        QCOMPARE(r.cell(0x01A, 1)->getRegValue(0), 500u);
        QCOMPARE(index.data().toString(), QStringLiteral("321"));
    }

    // A drive value outside the register's limits (0-1000) is shown as it is; what the user
    // makes of it lies within the limits, and left as it is it stays no edit.
    void driveValueOutsideTheLimits_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("end"); // the key that leaves the editor
        QTest::addColumn<int>("written"); // -1: no edit
        // Every key that moves on from the editor takes the entry.
        const QList<QPair<const char *, int>> ends{
            {"enter", Qt::Key_Enter}, {"tab", Qt::Key_Tab}, {"backtab", Qt::Key_Backtab}};
        for (const auto &end : ends) {
            auto row = [&](const char *name, const char *action, int written) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(end.first))))
                    << action << end.second << written;
            };
            // A step down from 1500 does not give 1499: it lands on the upper limit, 1000. A step
            // up ends there too.
            row("key down", "key down", 1000);
            row("key up", "key up", 1000);
            // 1499 is less than the value shown but still above the limit, so it is stored as
            // 1000; 999 is within the range and stored as typed.
            row("typed 1499", "type 1499", 1000);
            row("typed 1200", "type 1200", 1000);
            row("typed 999", "type 999", 999);
            row("typed 500", "type 500", 500);
            row("left as it is", "", -1);
        }
    }
    void driveValueOutsideTheLimits()
    {
        QFETCH(QString, action);
        QFETCH(int, end);
        QFETCH(int, written);
        Rig r;
        QTreeView view;
        view.setModel(r.model.pnUserModel);
        r.model.addTreeView(r.model.pnUserModel, &view);
        view.setItemDelegate(&r.delegate);
        view.resize(1200, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        RegisterCell *cell = r.cell(0x01A, 1);
        cell->setRegRawValueAndState(0, 1500, 2);
        const QModelIndex index = r.at(1, 4);
        view.setCurrentIndex(index);
        view.edit(index);
        auto *spin = view.findChild<QDoubleSpinBox *>();
        QVERIFY(spin);
        QCOMPARE(spin->value(), 1500.0);
        // The editor carries a property for a value beyond the limits and names the permitted
        // range in its tooltip, while it still displays the 1500 unchanged.
        QVERIFY(spin->property(FormFields::OutsideProperty).toBool());
        QVERIFY(spin->toolTip().contains(QStringLiteral("0 ~ 1000")));
        if (action == QLatin1String("key down")) {
            QTest::keyClick(spin, Qt::Key_Down);
        } else if (action == QLatin1String("key up")) {
            QTest::keyClick(spin, Qt::Key_Up);
        } else if (action.startsWith(QLatin1String("type "))) {
            // The selection makes the typed digits replace the 1500 instead of being added to it.
            // mid(5) cuts off "type ", so "type 1499" types 1499.
            spin->selectAll();
            QTest::keyClicks(spin, action.mid(5));
        }
        QTest::keyClick(spin, Qt::Key(end));
        QTRY_VERIFY(!view.findChild<QDoubleSpinBox *>() || !view.findChild<QDoubleSpinBox *>()->isVisible());
        // Whatever the action was, the value of the drive in slot 0 stays as it came.
        QCOMPARE(cell->getRegValue(0), 1500u);
        if (written < 0) {
            // Leaving the editor untouched must not store the limit: slot 1 still reads 1500 and
            // not 1000, and the changed mode stays 0.
            QCOMPARE(cell->getLastChangedMode(), 0);
            QCOMPARE(cell->getRegValue(1), 1500u);
        } else {
            QCOMPARE(cell->getRegValue(1), quint32(written));
            QCOMPARE(cell->getRegState(1), 6);
        }
    }

    // The row changing while its editor is open (a read by another window) leaves the user's
    // entry; the entry is what the edit slot takes.
    void entryKeptWhenTheRowChanges()
    {
        Rig r;
        QTreeView view;
        view.setModel(r.model.pnUserModel);
        r.model.addTreeView(r.model.pnUserModel, &view);
        view.setItemDelegate(&r.delegate);
        view.resize(1200, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        RegisterCell *cell = r.cell(0x01A, 1);
        cell->setRegRawValueAndState(0, 500, 2);
        const QModelIndex index = r.at(1, 4);
        view.setCurrentIndex(index);
        view.edit(index);
        auto *spin = view.findChild<QDoubleSpinBox *>();
        QVERIFY(spin);
        // The new digits are typed but not yet committed, so at this point 321 exists only in the
        // editor.
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("321"));
        QCOMPARE(spin->value(), 321.0);
        // The view loads the editor again when the row changes.
        int loads = 0;
        // Counts the change signals whose row range covers the edited row, so that the test can
        // wait until the new value has reached the model.
        connect(r.model.pnUserModel, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &from, const QModelIndex &to) {
                    loads += (from.row() <= index.row() && to.row() >= index.row()) ? 1 : 0;
                });
        // The value behind the open editor changes from 500 to 600, as a read from elsewhere would
        // do it.
        cell->setRegRawValueAndState(0, 600, 2);
        QTRY_VERIFY(loads > 0);
        // The reload is also called directly, so the check does not depend on whether the view has
        // already done it.
        view.itemDelegate()->setEditorData(spin, index);
        QCOMPARE(spin->value(), 321.0);
        QTest::keyClick(spin, Qt::Key_Enter);
        QTRY_VERIFY(!view.findChild<QDoubleSpinBox *>() || !view.findChild<QDoubleSpinBox *>()->isVisible());
        // Both values survive side by side: the entry 321 in slot 1 and the newly read 600 in slot
        // 0.
        QCOMPARE(cell->getRegValue(1), 321u);
        QCOMPARE(cell->getRegState(1), 6);
        QCOMPARE(cell->getRegValue(0), 600u);
    }
};

QTEST_MAIN(tst_PnPrmDelegate)
#include "tst_PnPrmDelegate.moc"
