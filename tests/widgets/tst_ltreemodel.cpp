/*
 * Exercises a tree model and its items together, through both the item methods and the
 * QAbstractItemModel interface. Most tests build a SmallTree, change it from one side, then check
 * the other side and the signals recorded by QSignalSpy. Items store display values, values of
 * other roles and flags per column in separate lists, and much of the checking concerns how those
 * lists grow and how the enabled state passes down the tree. Some items are deleted through
 * deferred deletes, so tests that check their release call flushDeferredDeletes first. Each test
 * has its own model, so their order does not matter once initTestCase has registered the signal
 * types.
 */
#include "widgets/LTreeItem.h"
#include "widgets/LTreeModel.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QtTest>

namespace {

// As Qt item flags this is 1 + 4 + 8 + 16 + 32: selectable, drag enabled, drop enabled, user
// checkable and enabled. Editable (2) is absent, so a new item is read-only until its flags
// change.
constexpr int DefaultFlags = 61;

// Gives the tests the root item that the model keeps to itself.
class OpenTreeModel : public LTreeModel
{
public:
    using LTreeModel::LTreeModel;
    LTreeItem *root() const { return rootItem; }
    // Lets a test write header cells past the last column, which setHeaderData refuses.
    LTreeItem *header() const { return headerItem; }
};

// Each released item releases its children later again, one level per pass.
void flushDeferredDeletes()
{
    // Deferred deletes are requested by type because ordinary event processing may leave them
    // queued. Six passes are more than enough for the three item levels of SmallTree.
    for (int level = 0; level < 6; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// parent                 row 0
//   child A              row 0
//     grandchild A1
//   child B
//     grandchild B1
// second                 row 1
struct SmallTree
{
    // Has to be declared before the items: members are initialised in this order, and the item
    // constructors below receive the model's address.
    OpenTreeModel model{QStringList{"Name", "Value", "Unit"}};
    LTreeItem *parent = new LTreeItem(&model, QStringList{"parent", "1", "V"});
    // Two texts for three columns: column 2 of this item has no value and no flags entry, which
    // several tests rely on.
    LTreeItem *childA = new LTreeItem(&model, QStringList{"child A", "2"});
    LTreeItem *childB = new LTreeItem(&model, QStringList{"child B", "3"});
    LTreeItem *grandA = new LTreeItem(&model, QStringList{"grand A1", "4"});
    LTreeItem *grandB = new LTreeItem(&model, QStringList{"grand B1", "5"});
    LTreeItem *second = new LTreeItem(&model, QStringList{"second", "6"});

    // The branches are joined while still detached, then the two top-level items are added, so the
    // model receives the parent with its subtree complete.
    SmallTree()
    {
        parent->appendChild(childA);
        parent->appendChild(childB);
        childA->appendChild(grandA);
        childB->appendChild(grandB);
        model.appendItem(parent);
        model.appendItem(second);
    }
};

// Looks at the item's own flags, not at what the model returns for one of its cells.
bool enabled(const LTreeItem *item)
{
    return item->flags().testFlag(Qt::ItemIsEnabled);
}

} // namespace

class TestLTreeModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newItem();
    void itemConstructors();
    void displayValueGrowsColumns();
    void columnFlagsAreSnapshots();
    void equalValuesSendNothing_data();
    void equalValuesSendNothing();
    void detachedItemsSendNoCellSignals();
    void checkStateThroughModel_data();
    void checkStateThroughModel();
    void disablingSpreadsThroughSubtree();
    void childOfDisabledItemStaysDisabled();
    void modelFlagsFollowItemEnabledState();
    void columnEditable();
    void insertRowsRefusals_data();
    void insertRowsRefusals();
    void insertRowsCreatesItems();
    void removeRowsRefusals_data();
    void removeRowsRefusals();
    void removeRowsDeletesInOneStep();
    void childManagement();
    void indexFromItemRepairsStaleRow();
    void headers();
    void setColumnCount();
    void insertColumns();
    void insertColumnsExtendsShortItems();
    void itemData();
    void cellsBeyondFirstColumnHaveNoChildren();
    void sortLeavesRows();
    void clearReleasesItems();
    void passesModelTester();
};

// Runs once before the other tests. QSignalSpy keeps signal arguments as QVariants, so types
// outside Qt's built-in set must be registered for their values to be recorded.
void TestLTreeModel::initTestCase()
{
    qRegisterMetaType<LTreeItem *>();
    qRegisterMetaType<Qt::Orientation>();
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
}

// A new item has a model but no place in it: row() is -1 and its index is invalid. An item without
// a model has to answer row() as well.
void TestLTreeModel::newItem()
{
    OpenTreeModel model(3);
    LTreeItem item(&model, 7);
    QCOMPARE(int(item.flags()), DefaultFlags);
    QCOMPARE(item.columnCount(), 0);
    QCOMPARE(item.row(), -1);
    QCOMPARE(item.type, 7);
    // The cached row starts at 0 although row() is -1, so it is just a hint and does not prove
    // that the item is attached.
    QCOMPARE(item.cachedRow, 0);
    QVERIFY(!item.explicitlyDisabled);
    QVERIFY(!item.userData);
    QVERIFY(!item.parentItem);
    QVERIFY(!model.indexFromItem(&item).isValid());

    LTreeItem orphan(nullptr);
    QCOMPARE(orphan.row(), -1);
}

void TestLTreeModel::itemConstructors()
{
    OpenTreeModel model(2);
    auto *top = new LTreeItem(&model, QStringLiteral("top"));
    model.appendItem(top);
    // Passing a parent item attaches the child at once; an appendChild call is not needed.
    auto *child = new LTreeItem(&model, top, 3);
    QCOMPARE(child->parentItem, top);
    QCOMPARE(child->row(), 0);
    QCOMPARE(child->cachedRow, 0);
    QCOMPARE(top->childItems().size(), 1);
    QCOMPARE(top->data(0, Qt::DisplayRole), QVariant("top"));
    // Display and edit role share one stored value, so text given to the constructor can be read
    // through either.
    QCOMPARE(top->data(0, Qt::EditRole), QVariant("top"));
    QCOMPARE(top->data(1, Qt::DisplayRole), QVariant());
    // Columns outside the stored range, negative ones included, read as an invalid QVariant.
    QCOMPARE(top->data(-1, Qt::DisplayRole), QVariant());
    QCOMPARE(model.rowCount(model.indexFromItem(top)), 1);

    LTreeItem texts(&model, QStringList{"a", "b", "c"});
    QCOMPARE(texts.displayValues, (QList<QVariant>{"a", "b", "c"}));
    QCOMPARE(texts.columnCount(), 3);
}

// Writing beyond the last column fills the gap with empty entries. Column 2 on an empty item gives
// three display values and three role lists but a single flags entry: columnFlags grows by one per
// growth step, not per column, so the lists may differ in length and must not share a bounds
// check.
void TestLTreeModel::displayValueGrowsColumns()
{
    OpenTreeModel model(3);
    LTreeItem item(&model);
    item.setData(2, Qt::DisplayRole, QStringLiteral("x"));
    QCOMPARE(item.displayValues, (QList<QVariant>{QVariant(), QVariant(), "x"}));
    QCOMPARE(item.roleValues.size(), 3);
    QCOMPARE(item.columnFlags, QVector<int>{DefaultFlags});

    // Another role in a column beyond the end grows again, by one flags entry.
    item.setData(4, Qt::ToolTipRole, QStringLiteral("tip"));
    QCOMPARE(item.roleValues.size(), 5);
    QCOMPARE(item.columnFlags.size(), 2);
    QCOMPARE(item.data(4, Qt::ToolTipRole), QVariant("tip"));
    QCOMPARE(item.data(4, Qt::DisplayRole), QVariant());
    QCOMPARE(item.data(3, Qt::ToolTipRole), QVariant());

    // A negative column is ignored and grows nothing.
    item.setData(-1, Qt::DisplayRole, QStringLiteral("ignored"));
    QCOMPARE(item.roleValues.size(), 5);
}

// A growth step stores the item's flags of that moment. The first entry keeps 61 after setFlags;
// the second, made later, gets enabled and editable, 32 + 2 = 34.
void TestLTreeModel::columnFlagsAreSnapshots()
{
    OpenTreeModel model(3);
    LTreeItem item(&model);
    item.setData(0, Qt::DisplayRole, QStringLiteral("a"));
    item.setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    QCOMPARE(item.columnFlags, QVector<int>{DefaultFlags});
    item.setData(1, Qt::DisplayRole, QStringLiteral("b"));
    QCOMPARE(item.columnFlags, (QVector<int>{DefaultFlags, int(Qt::ItemIsEnabled | Qt::ItemIsEditable)}));
}

// Display and edit writes both report the two roles, because they change the same value; other
// roles are reported alone.
void TestLTreeModel::equalValuesSendNothing_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QVector<int>>("roles");
    QTest::newRow("display") << int(Qt::DisplayRole) << QVector<int>{Qt::DisplayRole, Qt::EditRole};
    QTest::newRow("edit") << int(Qt::EditRole) << QVector<int>{Qt::DisplayRole, Qt::EditRole};
    QTest::newRow("tool tip") << int(Qt::ToolTipRole) << QVector<int>{Qt::ToolTipRole};
    QTest::newRow("user") << int(Qt::UserRole + 4) << QVector<int>{Qt::UserRole + 4};
}

// The first write replaces the old value and sends one dataChanged, the second finds it equal and
// sends nothing. A grandchild is used so that the reported index has to be right below the top
// level too.
void TestLTreeModel::equalValuesSendNothing()
{
    QFETCH(int, role);
    QFETCH(QVector<int>, roles);
    SmallTree tree;
    QSignalSpy spy(&tree.model, &QAbstractItemModel::dataChanged);
    tree.grandA->setData(1, role, QStringLiteral("same"));
    tree.grandA->setData(1, role, QStringLiteral("same"));
    QCOMPARE(spy.count(), 1);
    const QModelIndex cell = tree.model.indexFromItem(tree.grandA, 1);
    QCOMPARE(spy.at(0).at(0).toModelIndex(), cell);
    QCOMPARE(spy.at(0).at(1).toModelIndex(), cell);
    QCOMPARE(spy.at(0).at(2).value<QVector<int>>(), roles);
    QCOMPARE(tree.model.data(cell, role), QVariant("same"));

    // Blocked model signals silence the item too.
    tree.model.blockSignals(true);
    tree.grandA->setData(1, role, QStringLiteral("other"));
    tree.model.blockSignals(false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(tree.model.data(cell, role), QVariant("other"));
}

// An item knows its model before it belongs to the tree, so having a model pointer is not reason
// enough to signal. Attachment counts through the ancestors: once top is appended, its child
// reports changes as well.
void TestLTreeModel::detachedItemsSendNoCellSignals()
{
    OpenTreeModel model(2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    // A subtree built outside the model reports nothing until it is attached.
    auto *top = new LTreeItem(&model, QStringList{"top", "1"});
    auto *child = new LTreeItem(&model, top);
    child->setData(0, Qt::DisplayRole, QStringLiteral("child"));
    auto *grandchild = new LTreeItem(&model, child);
    grandchild->setData(1, Qt::DisplayRole, QStringLiteral("g"));
    top->setFlags(Qt::ItemIsSelectable);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(inserted.count(), 0);

    model.appendItem(top);
    // One insertion is announced for the whole branch; the descendants come with it and get no
    // signals of their own.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowCount(model.indexFromItem(top)), 1);

    // A column the model does not show has no cell to report.
    child->setData(5, Qt::DisplayRole, QStringLiteral("hidden"));
    QCOMPARE(changed.count(), 0);
    child->setData(1, Qt::DisplayRole, QStringLiteral("shown"));
    QCOMPARE(changed.count(), 1);
}

// The numbers are Qt check states: 0 unchecked, 1 partially checked, 2 checked. cellSignals is the
// expected number of dataChanged signals.
void TestLTreeModel::checkStateThroughModel_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("cellSignals");
    QTest::newRow("unchecked -> checked") << 0 << 2 << 1;
    QTest::newRow("checked -> checked") << 2 << 2 << 0;
    QTest::newRow("checked -> partially") << 2 << 1 << 1;
}

// Two signals with different rules: dataChanged needs a changed value, whereas signal_itemChecked
// follows each accepted check-state write through the model, even checked to checked. It carries
// the item, the column and the new state.
void TestLTreeModel::checkStateThroughModel()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(int, cellSignals);
    SmallTree tree;
    // Set on the item before the spies exist, so this preparation is not counted.
    tree.childB->setData(0, Qt::CheckStateRole, before);
    QSignalSpy changed(&tree.model, &QAbstractItemModel::dataChanged);
    QSignalSpy checked(&tree.model, &LTreeModel::signal_itemChecked);

    const QModelIndex cell = tree.model.indexFromItem(tree.childB, 0);
    QVERIFY(tree.model.setData(cell, after, Qt::CheckStateRole));
    QCOMPARE(changed.count(), cellSignals);
    if (cellSignals)
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{Qt::CheckStateRole});
    QCOMPARE(checked.count(), 1);
    QCOMPARE(checked.at(0).at(0).value<LTreeItem *>(), tree.childB);
    QCOMPARE(checked.at(0).at(1).toInt(), 0);
    QCOMPARE(checked.at(0).at(2).toInt(), after);
    QCOMPARE(tree.model.data(cell, Qt::CheckStateRole).toInt(), after);

    // Other roles do not announce a check; an invalid index is refused.
    QVERIFY(tree.model.setData(cell, QStringLiteral("renamed"), Qt::EditRole));
    QCOMPARE(checked.count(), 1);
    QVERIFY(!tree.model.setData(QModelIndex(), 2, Qt::CheckStateRole));
    QCOMPARE(checked.count(), 1);
}

// The enabled state passes down the tree, while explicitlyDisabled marks an item that was disabled
// by its own setFlags. That mark is what keeps child B disabled when the parent is enabled again,
// whereas child A, disabled just by inheritance, comes back.
void TestLTreeModel::disablingSpreadsThroughSubtree()
{
    SmallTree tree;
    tree.childB->setFlags(Qt::ItemFlags(DefaultFlags) & ~Qt::ItemIsEnabled);
    QVERIFY(tree.childB->explicitlyDisabled);
    QVERIFY(!enabled(tree.grandB));

    QSignalSpy changed(&tree.model, &QAbstractItemModel::dataChanged);
    tree.parent->setFlags(Qt::ItemFlags(DefaultFlags) & ~Qt::ItemIsEnabled);
    QVERIFY(!enabled(tree.parent));
    QVERIFY(!enabled(tree.childA));
    QVERIFY(!enabled(tree.grandA));
    QVERIFY(!tree.childA->explicitlyDisabled);
    QVERIFY(enabled(tree.second));
    // Rows reported: child A, grandchild A1, then the parent itself; child B is left alone.
    QCOMPARE(changed.count(), 3);
    for (const auto &args : changed) {
        QCOMPARE(args.at(0).toModelIndex().column(), 0);
        // Each report spans the full row, columns 0 to 2. An empty role list tells views that any
        // role may have changed.
        QCOMPARE(args.at(1).toModelIndex().column(), 2);
        QVERIFY(args.at(2).value<QVector<int>>().isEmpty());
    }
    // Descendants are reported before the item whose flags were set.
    QCOMPARE(changed.last().at(0).toModelIndex(), tree.model.indexFromItem(tree.parent, 0));

    changed.clear();
    tree.parent->setFlags(Qt::ItemFlags(DefaultFlags));
    QVERIFY(enabled(tree.parent));
    QVERIFY(enabled(tree.childA));
    QVERIFY(enabled(tree.grandA));
    QVERIFY(!enabled(tree.childB)); // disabled on its own, stays so with its subtree
    QVERIFY(!enabled(tree.grandB));
    // Child A, grandchild A1 and the parent again; the walk leaves out child B and what lies below
    // it.
    QCOMPARE(changed.count(), 3);

    // Same enabled state again: only the item's own row is reported.
    changed.clear();
    tree.parent->setFlags(Qt::ItemFlags(DefaultFlags) | Qt::ItemIsEditable);
    QCOMPARE(changed.count(), 1);
}

// A request to enable a child under a disabled parent is accepted without effect for now: the
// enabled bit is dropped from its flags, but explicitlyDisabled stays false, so the child becomes
// enabled together with the parent.
void TestLTreeModel::childOfDisabledItemStaysDisabled()
{
    SmallTree tree;
    tree.parent->setFlags(Qt::ItemIsSelectable);
    QVERIFY(!enabled(tree.childA));

    tree.childA->setFlags(Qt::ItemFlags(DefaultFlags));
    QCOMPARE(tree.childA->flags(), Qt::ItemFlags(DefaultFlags) & ~Qt::ItemIsEnabled);
    QVERIFY(!tree.childA->explicitlyDisabled);

    // An item kept disabled by its parent does not enable its own children.
    tree.childA->setFlags(Qt::ItemIsSelectable);
    tree.childA->setFlags(Qt::ItemFlags(DefaultFlags));
    QVERIFY(!enabled(tree.childA));
    QVERIFY(!enabled(tree.grandA));

    tree.parent->setFlags(Qt::ItemFlags(DefaultFlags));
    QVERIFY(enabled(tree.childA));
    QVERIFY(enabled(tree.grandA));
}

// A cell's flags come from its column entry if there is one, otherwise from the item. The enabled
// bit is the exception: it is taken away whenever the item is disabled, whatever the entry says.
// Grandchild A1 has entries for columns 0 and 1, so column 2 shows the fallback.
void TestLTreeModel::modelFlagsFollowItemEnabledState()
{
    SmallTree tree;
    const QModelIndex grand0 = tree.model.indexFromItem(tree.grandA, 0);
    const QModelIndex grand2 = tree.model.indexFromItem(tree.grandA, 2);
    QCOMPARE(int(tree.model.flags(grand0)), DefaultFlags); // column entry
    QCOMPARE(int(tree.model.flags(grand2)), DefaultFlags); // no entry: the item's flags
    QCOMPARE(tree.model.flags(QModelIndex()), Qt::ItemIsDropEnabled);

    tree.grandA->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    // The entry is a snapshot, so making the item editable does not reach column 0; column 2
    // follows at once.
    QCOMPARE(int(tree.model.flags(grand0)), DefaultFlags);
    QCOMPARE(tree.model.flags(grand2), Qt::ItemIsEnabled | Qt::ItemIsEditable);

    tree.parent->setFlags(Qt::ItemIsSelectable);
    QVERIFY(!tree.model.flags(grand0).testFlag(Qt::ItemIsEnabled));
    // Disabling takes away the enabled bit and leaves the other bits of the column entry as they
    // were.
    QVERIFY(tree.model.flags(grand0).testFlag(Qt::ItemIsUserCheckable));
    QVERIFY(!tree.model.flags(grand2).testFlag(Qt::ItemIsEnabled));
}

// Making a column editable also removes selectable from its entry and keeps enabled. Child A has
// two entries, so columns 2 and -1 are out of range; the call must neither add an entry nor touch
// another one.
void TestLTreeModel::columnEditable()
{
    SmallTree tree;
    tree.childA->setColumnEditable(1, true);
    const QModelIndex cell = tree.model.indexFromItem(tree.childA, 1);
    QVERIFY(tree.model.flags(cell).testFlag(Qt::ItemIsEditable));
    QVERIFY(!tree.model.flags(cell).testFlag(Qt::ItemIsSelectable));
    QVERIFY(tree.model.flags(cell).testFlag(Qt::ItemIsEnabled));
    tree.childA->setColumnEditable(1, false);
    QVERIFY(!tree.model.flags(cell).testFlag(Qt::ItemIsEditable));

    // Columns without an entry are left alone.
    const QVector<int> before = tree.childA->columnFlags;
    tree.childA->setColumnEditable(2, true);
    tree.childA->setColumnEditable(-1, true);
    QCOMPARE(tree.childA->columnFlags, before);
}

void TestLTreeModel::insertRowsRefusals_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("parentColumn"); // -1: top level
    QTest::newRow("count 0") << 0 << 0 << -1;
    QTest::newRow("negative count") << 0 << -2 << -1;
    QTest::newRow("negative row") << -1 << 1 << -1;
    // The model has two top-level rows, so row 2 would be a valid append and 3 is the first
    // position refused.
    QTest::newRow("row past end") << 3 << 1 << -1;
    QTest::newRow("parent in second column") << 0 << 1 << 1;
}

// The spy watches the signal sent before an insertion: a refusal has to come before the model
// announces a change, since views would otherwise wait for an end that never comes.
void TestLTreeModel::insertRowsRefusals()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(int, parentColumn);
    SmallTree tree;
    const QModelIndex parent = parentColumn < 0 ? QModelIndex() : tree.model.indexFromItem(tree.parent, parentColumn);
    QSignalSpy inserted(&tree.model, &QAbstractItemModel::rowsAboutToBeInserted);
    QVERIFY(!tree.model.insertRows(row, count, parent));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(tree.model.rowCount(), 2);
    QCOMPARE(tree.parent->childItems().size(), 2);
}

// Two rows inserted at 1 land between child A and child B, giving A, new, new, B. The new items
// are linked to their parent and the model and have type 0.
void TestLTreeModel::insertRowsCreatesItems()
{
    SmallTree tree;
    const QModelIndex parent = tree.model.indexFromItem(tree.parent);
    QVERIFY(tree.model.insertRows(1, 2, parent));
    QCOMPARE(tree.parent->childItems().size(), 4);
    QCOMPARE(tree.parent->childItems().at(0), tree.childA);
    QCOMPARE(tree.parent->childItems().at(3), tree.childB);
    LTreeItem *added = tree.parent->childItems().at(1);
    QCOMPARE(added->parentItem, tree.parent);
    QCOMPARE(added->model, &tree.model);
    QCOMPARE(added->type, 0);
    QCOMPARE(tree.model.parent(tree.model.index(2, 0, parent)), parent);

    // A row equal to the row count is allowed and appends.
    QVERIFY(tree.model.insertRows(2, 1));
    QCOMPARE(tree.model.rowCount(), 3);
    LTreeItem *top = tree.model.itemFromIndex(tree.model.index(2, 0));
    // Top-level items report no parentItem although a hidden root holds them, just like detached
    // items. What tells them apart is row(): 2 here, -1 for a detached one.
    QVERIFY(!top->parentItem);
    QCOMPARE(top->row(), 2);
    QVERIFY(!tree.model.parent(tree.model.index(2, 0)).isValid());
}

void TestLTreeModel::removeRowsRefusals_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::newRow("count 0") << 0 << 0;
    QTest::newRow("negative row") << -1 << 1;
    QTest::newRow("range past end") << 1 << 5;
    QTest::newRow("start past end") << 3 << 1;
}

// A range that starts inside and ends outside, such as row 1 with count 5 out of 3 rows, is
// refused as a whole and not shortened to fit.
void TestLTreeModel::removeRowsRefusals()
{
    QFETCH(int, row);
    QFETCH(int, count);
    OpenTreeModel model(1);
    for (const char *name : {"a", "b", "c"}) {
        auto *item = new LTreeItem(&model, QString::fromLatin1(name));
        model.appendItem(item);
    }
    QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QVERIFY(!model.removeRows(row, count));
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model.rowCount(), 3);
}

// Two rows go with a single pair of removal signals covering 0 to 1, and without any dataChanged.
// The removed children are destroyed before removeRows returns, so pointers to them are dead
// afterwards; their own children live on until the deferred deletes run.
void TestLTreeModel::removeRowsDeletesInOneStep()
{
    SmallTree tree;
    QPointer<LTreeItem> childA = tree.childA;
    QPointer<LTreeItem> childB = tree.childB;
    QPointer<LTreeItem> grandA = tree.grandA;
    QSignalSpy aboutToRemove(&tree.model, &QAbstractItemModel::rowsAboutToBeRemoved);
    QSignalSpy removed(&tree.model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&tree.model, &QAbstractItemModel::dataChanged);

    const QModelIndex parent = tree.model.indexFromItem(tree.parent);
    QVERIFY(tree.model.removeRows(0, 2, parent));
    QCOMPARE(aboutToRemove.count(), 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 0);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QCOMPARE(changed.count(), 0);
    QVERIFY(childA.isNull());
    QVERIFY(childB.isNull());
    QCOMPARE(tree.model.rowCount(parent), 0);
    // Removal must not leave the model silent: blocked signals would hide later changes from
    // views.
    QVERIFY(!tree.model.signalsBlocked());

    flushDeferredDeletes();
    QVERIFY(grandA.isNull());
}

// Taking an item out passes it to the caller, who may insert it elsewhere or delete it. Child A
// moves from parent to second here, with one removal reported under the old parent and one
// insertion under the new one.
void TestLTreeModel::childManagement()
{
    SmallTree tree;
    QSignalSpy removed(&tree.model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&tree.model, &QAbstractItemModel::rowsInserted);

    // Positions out of range give a null pointer and no signal.
    QCOMPARE(tree.parent->takeChild(5), nullptr);
    QCOMPARE(tree.parent->takeChild(-1), nullptr);
    LTreeItem *taken = tree.parent->takeChild(0);
    QCOMPARE(taken, tree.childA);
    QVERIFY(!taken->parentItem);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toModelIndex(), tree.model.indexFromItem(tree.parent));
    // Child B moves up from row 1 to 0 as soon as its sibling is gone.
    QCOMPARE(tree.childB->row(), 0);

    tree.parent->removeChild(taken); // not a child any more: nothing happens
    QCOMPARE(removed.count(), 1);

    tree.second->insertChild(0, taken);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(0).toModelIndex(), tree.model.indexFromItem(tree.second));
    QCOMPARE(taken->parentItem, tree.second);
    QCOMPARE(tree.model.parent(tree.model.indexFromItem(taken)), tree.model.indexFromItem(tree.second));

    // A null child is ignored, so the count stays at 1.
    tree.second->appendChild(nullptr);
    QCOMPARE(tree.second->childItems().size(), 1);

    tree.model.removeItem(tree.second);
    QCOMPARE(tree.model.rowCount(), 1);
    QVERIFY(!tree.second->parentItem);
    QCOMPARE(tree.second->row(), -1);
    // Child A is still below this item and is released by the flush that follows.
    delete tree.second; // taken out first, so the caller may delete it
    flushDeferredDeletes();
}

// The cached row is checked before use: if another item sits there, the real row is looked up and
// written back. Trusting the wrong 0 would give child B an index that points to child A.
void TestLTreeModel::indexFromItemRepairsStaleRow()
{
    SmallTree tree;
    tree.childB->cachedRow = 0; // wrong: child A is there
    const QModelIndex index = tree.model.indexFromItem(tree.childB, 1);
    QCOMPARE(index.row(), 1);
    QCOMPARE(index.column(), 1);
    QCOMPARE(tree.childB->cachedRow, 1);
    QCOMPARE(tree.model.itemFromIndex(index), tree.childB);
    QVERIFY(!tree.model.indexFromItem(nullptr).isValid());
    // The root stands for the invalid index in Qt's model convention, so it must not get a valid
    // one.
    QVERIFY(!tree.model.indexFromItem(tree.model.root()).isValid());
    QCOMPARE(tree.model.itemFromIndex(QModelIndex()), nullptr);
}

// Unnamed horizontal sections show their number counted from 1, so section 3 reads "4"; vertical
// ones show the plain index, so 3 reads "3". A name that was set replaces the number. Sections
// outside the columns and vertical headers cannot be written.
void TestLTreeModel::headers()
{
    OpenTreeModel numbered(5);
    QCOMPARE(numbered.columnCount(), 5);
    QCOMPARE(numbered.headerData(3, Qt::Horizontal), QVariant("4"));
    QCOMPARE(numbered.headerData(0, Qt::Horizontal), QVariant("1"));
    QCOMPARE(numbered.headerData(3, Qt::Vertical), QVariant("3"));
    QCOMPARE(numbered.headerData(3, Qt::Vertical, Qt::ToolTipRole), QVariant());
    QCOMPARE(numbered.headerData(5, Qt::Horizontal), QVariant());

    QSignalSpy spy(&numbered, &QAbstractItemModel::headerDataChanged);
    QVERIFY(numbered.setHeaderData(3, Qt::Horizontal, QStringLiteral("Speed")));
    QCOMPARE(numbered.headerData(3, Qt::Horizontal), QVariant("Speed"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<Qt::Orientation>(), Qt::Horizontal);
    QCOMPARE(spy.at(0).at(1).toInt(), 3);
    QCOMPARE(spy.at(0).at(2).toInt(), 3);
    // Writing the same text succeeds but sends no second signal.
    QVERIFY(numbered.setHeaderData(3, Qt::Horizontal, QStringLiteral("Speed")));
    QCOMPARE(spy.count(), 1);

    QVERIFY(numbered.setHeaderData(1, Qt::Horizontal, QStringLiteral("hint"), Qt::ToolTipRole));
    QCOMPARE(numbered.headerData(1, Qt::Horizontal, Qt::ToolTipRole), QVariant("hint"));
    QVERIFY(!numbered.setHeaderData(5, Qt::Horizontal, QStringLiteral("x")));
    QVERIFY(!numbered.setHeaderData(-1, Qt::Horizontal, QStringLiteral("x")));
    QVERIFY(!numbered.setHeaderData(0, Qt::Vertical, QStringLiteral("x")));
    QCOMPARE(numbered.columnCount(), 5);

    OpenTreeModel named(QStringList{QStringLiteral("参数"), QStringLiteral("值")});
    QCOMPARE(named.columnCount(), 2);
    QCOMPARE(named.headerData(0, Qt::Horizontal), QVariant(QStringLiteral("参数")));
    QCOMPARE(named.headerData(1, Qt::Horizontal), QVariant(QStringLiteral("值")));

    // Naming a column past the end through the header item widens the model.
    named.header()->setData(3, Qt::DisplayRole, QStringLiteral("Unit"));
    QCOMPARE(named.columnCount(), 4);
    QCOMPARE(named.headerData(2, Qt::Horizontal), QVariant("3"));
    QCOMPARE(named.headerData(3, Qt::Horizontal), QVariant("Unit"));
}

// A negative or unchanged count does nothing. Going from 3 to 1 removes columns 1 to 2 in one
// step, and going to 4 inserts 1 to 3. The dropped names do not return: the new columns show "2"
// to "4" instead of "B" and "C".
void TestLTreeModel::setColumnCount()
{
    OpenTreeModel model(QStringList{"A", "B", "C"});
    QSignalSpy removed(&model, &QAbstractItemModel::columnsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::columnsInserted);
    QSignalSpy headerChanged(&model, &QAbstractItemModel::headerDataChanged);

    model.setColumnCount(-1);
    model.setColumnCount(3);
    QCOMPARE(removed.count() + inserted.count(), 0);

    model.setColumnCount(1);
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(removed.at(0).at(2).toInt(), 2);
    QCOMPARE(model.headerData(1, Qt::Horizontal), QVariant());

    model.setColumnCount(4);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    QCOMPARE(inserted.at(0).at(2).toInt(), 3);
    QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant("A"));
    QCOMPARE(model.headerData(1, Qt::Horizontal), QVariant("2"));
    QCOMPARE(model.headerData(3, Qt::Horizontal), QVariant("4"));
    QCOMPARE(headerChanged.count(), 0);
}

// Valid positions run from 0 to the column count, here 3, so 4 is refused, as is a parent in any
// column but the first.
void TestLTreeModel::insertColumns()
{
    SmallTree tree;
    tree.childA->setData(1, Qt::ToolTipRole, QStringLiteral("tip"));
    QSignalSpy inserted(&tree.model, &QAbstractItemModel::columnsInserted);

    QVERIFY(!tree.model.insertColumns(0, 0));
    QVERIFY(!tree.model.insertColumns(-1, 1));
    QVERIFY(!tree.model.insertColumns(4, 1));
    QVERIFY(!tree.model.insertColumns(0, 1, tree.model.indexFromItem(tree.parent, 1)));
    QCOMPARE(inserted.count(), 0);

    // Two columns at position 1 turn 3 into 5. The header names stay where they were and the new
    // numbers "4" and "5" appear at the end, while the tool tip of child A moves from column 1 to
    // 3.
    QVERIFY(tree.model.insertColumns(1, 2));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(tree.model.columnCount(), 5);
    QCOMPARE(tree.model.headerData(3, Qt::Horizontal), QVariant("4"));
    QCOMPARE(tree.model.headerData(4, Qt::Horizontal), QVariant("5"));
    QCOMPARE(tree.model.headerData(1, Qt::Horizontal), QVariant("Value"));
    // Role lists move right at every level; display values stay where they are.
    QCOMPARE(tree.childA->roleValues.size(), 4);
    QCOMPARE(tree.childA->data(3, Qt::ToolTipRole), QVariant("tip"));
    QCOMPARE(tree.childA->data(1, Qt::ToolTipRole), QVariant());
    QCOMPARE(tree.childA->data(1, Qt::DisplayRole), QVariant("2"));
    QCOMPARE(tree.grandB->roleValues.size(), 4);
    QCOMPARE(tree.parent->roleValues.size(), 5);
}

// Items with fewer role lists than the insert position are first padded up to it: the empty item
// goes from 0 to 3 and then by 2 to 5, and the one with a single list also ends at 5. The child
// already has 4 and gets 6.
void TestLTreeModel::insertColumnsExtendsShortItems()
{
    OpenTreeModel model(4);
    auto *empty = new LTreeItem(&model);
    auto *one = new LTreeItem(&model, QStringLiteral("one"));
    model.appendItem(empty);
    model.appendItem(one);
    one->appendChild(new LTreeItem(&model, QStringList{"a", "b", "c", "d"}));

    QVERIFY(model.insertColumns(3, 2));
    QCOMPARE(empty->roleValues.size(), 5);
    QCOMPARE(one->roleValues.size(), 5);
    QCOMPARE(one->childItems().at(0)->roleValues.size(), 6);
    // Padding and inserting add one flags entry per item in all, so 0 becomes 1 and 1 becomes 2.
    QCOMPARE(empty->columnFlags.size(), 1);
    QCOMPARE(one->columnFlags.size(), 2);
    QCOMPARE(model.columnCount(), 6);
}

// The map holds just the roles that have a value. The shared text appears under the display role
// and not again under the edit role, which makes three entries here, and a cell without values
// gives an empty map.
void TestLTreeModel::itemData()
{
    SmallTree tree;
    QVERIFY(tree.model.itemData(QModelIndex()).isEmpty());
    tree.childA->setData(1, Qt::ToolTipRole, QStringLiteral("tip"));
    tree.childA->setData(1, Qt::CheckStateRole, Qt::Checked);
    const QMap<int, QVariant> roles = tree.model.itemData(tree.model.indexFromItem(tree.childA, 1));
    QCOMPARE(roles.size(), 3);
    QCOMPARE(roles.value(Qt::DisplayRole), QVariant("2"));
    QCOMPARE(roles.value(Qt::ToolTipRole), QVariant("tip"));
    QCOMPARE(roles.value(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    const QMap<int, QVariant> emptyCell = tree.model.itemData(tree.model.indexFromItem(tree.childA, 2));
    QVERIFY(emptyCell.isEmpty());
}

// Only cells in column 0 act as parents, the usual Qt convention for trees. The column count is 3
// even for a cell without children.
void TestLTreeModel::cellsBeyondFirstColumnHaveNoChildren()
{
    SmallTree tree;
    const QModelIndex first = tree.model.indexFromItem(tree.parent, 0);
    const QModelIndex second = tree.model.indexFromItem(tree.parent, 1);
    QCOMPARE(tree.model.rowCount(first), 2);
    QVERIFY(tree.model.hasChildren(first));
    QCOMPARE(tree.model.rowCount(second), 0);
    QVERIFY(!tree.model.hasChildren(second));
    QVERIFY(!tree.model.index(0, 0, second).isValid());
    QCOMPARE(tree.model.columnCount(second), 3);

    QVERIFY(!tree.model.index(0, 3, first).isValid());
    QVERIFY(!tree.model.index(2, 0, first).isValid());
    QVERIFY(!tree.model.index(-1, 0, first).isValid());
    // The parent of a cell is in column 0, whichever column the cell itself is in.
    QCOMPARE(tree.model.parent(tree.model.index(1, 2, first)), first);
    QVERIFY(!tree.model.parent(first).isValid());
    QVERIFY(!tree.model.parent(QModelIndex()).isValid());
}

// Descending order would put "second" before "parent", so unchanged rows and the absence of
// layoutChanged show that sort does nothing.
void TestLTreeModel::sortLeavesRows()
{
    SmallTree tree;
    QSignalSpy layout(&tree.model, &QAbstractItemModel::layoutChanged);
    tree.model.sort(0, Qt::DescendingOrder);
    QCOMPARE(tree.model.data(tree.model.index(0, 0)), QVariant("parent"));
    QCOMPARE(tree.model.data(tree.model.index(1, 0)), QVariant("second"));
    QCOMPARE(layout.count(), 0);
}

// clear() detaches the items at once but deletes them through deferred deletes, so a pointer held
// by a caller stays valid until those run. Columns and their count survive the reset.
void TestLTreeModel::clearReleasesItems()
{
    SmallTree tree;
    QPointer<LTreeItem> parent = tree.parent;
    QPointer<LTreeItem> grand = tree.grandA;
    QSignalSpy reset(&tree.model, &QAbstractItemModel::modelReset);
    tree.model.clear();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(tree.model.rowCount(), 0);
    QVERIFY(!parent.isNull()); // released later, not at once
    QVERIFY(!parent->parentItem);
    flushDeferredDeletes();
    QVERIFY(parent.isNull());
    QVERIFY(grand.isNull());
    QCOMPARE(tree.model.columnCount(), 3);
}

void TestLTreeModel::passesModelTester()
{
    SmallTree tree;
    tree.childA->setData(0, Qt::CheckStateRole, Qt::Checked);
    tree.grandA->setData(2, Qt::ToolTipRole, QStringLiteral("tip"));
    // The tester checks the model's consistency on each of its signals and reports a violation as
    // a test failure. Declared after the tree, it is destroyed before the model it watches.
    QAbstractItemModelTester tester(&tree.model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // Changes of every kind while the tester watches.
    QVERIFY(tree.model.setData(tree.model.indexFromItem(tree.grandB, 1), QStringLiteral("55")));
    QVERIFY(tree.model.setData(tree.model.indexFromItem(tree.childA, 0), Qt::Unchecked, Qt::CheckStateRole));
    tree.parent->setFlags(Qt::ItemIsSelectable);
    tree.parent->setFlags(Qt::ItemFlags(DefaultFlags));
    QVERIFY(tree.model.insertRows(0, 2, tree.model.indexFromItem(tree.childB)));
    // After the insertion child B holds new, new, grandchild B1, so this removes the second new
    // row and B1. tree.grandB must not be used from here on.
    QVERIFY(tree.model.removeRows(1, 2, tree.model.indexFromItem(tree.childB)));
    auto *extra = new LTreeItem(&tree.model, QStringList{"extra", "7"});
    // The constructor attaches this child to extra, so the pointer need not be kept.
    new LTreeItem(&tree.model, extra);
    tree.model.appendItem(extra);
    // Child B is at row 1 of parent and moves below second with what is left of its children.
    LTreeItem *moved = tree.parent->takeChild(1);
    tree.second->appendChild(moved);
    // Position 3 equals the column count, so this appends a fourth column; the next line then cuts
    // the model down to two.
    QVERIFY(tree.model.insertColumns(3, 1));
    tree.model.setColumnCount(2);
    QVERIFY(tree.model.setHeaderData(1, Qt::Horizontal, QStringLiteral("Wert")));
    tree.model.removeItem(extra);
    delete extra;
    tree.model.clear();
    // An emptied model has to accept new rows. The old items are released only afterwards, so
    // their late deletion also happens under the tester's eyes.
    QVERIFY(tree.model.insertRows(0, 3));
    flushDeferredDeletes();
}

QTEST_MAIN(TestLTreeModel)
#include "tst_ltreemodel.moc"
