#pragma once

#include "devicelib/download/MotorParamFile.h"

#include <QMap>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItem>

// The motor parameter editor's tree: one row per motor or encoder value of a motor parameter
// record, its caption, value and unit, and the conversions between a value text and the
// record's field. All of it lives in the GUI thread.

// Row types: the QTreeWidgetItem type of each row decides what the row shows and edits.
constexpr int MotorParamRowCount = 44;

// One row. Column 0 caption, 1 value, 2 unit, 3 description (empty).
class MotorParamItem : public QTreeWidgetItem
{
public:
    explicit MotorParamItem(int type, QTreeWidget *view = nullptr);

    static bool isGroupType(int type);
    // The editable rows (everything but the groups).
    static bool isLeafType(int type);
    static QString caption(int type);
    static QString unit(int type);
    static int parentType(int type); // -1 for the two top-level groups

    QString originText() const { return m_origin; }
    void setOriginText(const QString &text) { m_origin = text; }
    // Puts the text the row showed at the last load back.
    void restoreOrigin();

    // Column 1 of a leaf row takes its background from the edit state: none before a load,
    // colour 22 unchanged, 21 edited, 23 read-only.
    QVariant data(int column, int role) const override;

private:
    QString m_origin;
};

// Creates the 44 rows in `tree` with their hierarchy; keyed by row type.
QMap<int, MotorParamItem *> createMotorParamRows(QTreeWidget *tree);

// Load direction: shows the record's field in the row (empty for an unusable record) and makes
// that text the row's origin.
void fillMotorParamItem(QTreeWidgetItem *row, const S_MotorParamFile &file);
// Store direction: the row's value text into the record's field, cut to the field's width.
void applyMotorParamItem(QTreeWidgetItem *row, S_MotorParamFile &file);
// Whether the row's value text reads as a value of its field without being cut: a number
// that parses, is not negative and fits the field's width; a text of Latin-1 characters that
// fits the field. Group rows and rows without a field always fit.
bool motorParamItemFits(const QTreeWidgetItem *row, const S_MotorParamFile &file);
// "Motor/Parameters/Power" form of a row's caption path, for messages.
QString motorParamRowPath(const QTreeWidgetItem *row);

// A delegate that never opens an editor: columns 0, 2 and 3 of the tree are read-only.
class DisableEditor : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};

// The tree view with grid lines drawn under every row and cell.
class LineQTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit LineQTreeWidget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DisableEditor *m_disableEditor;
};
