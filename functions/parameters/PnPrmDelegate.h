#pragma once

#include <QStyledItemDelegate>

class LTreeItem;
class QAbstractItemView;

// Item delegate of the views of live register rows: draws the cell grid and hands editing to
// the row that owns the edited tree item. GUI thread.
class PnPrmDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 30;
    static constexpr int MaxEditorWidth = 500;

    explicit PnPrmDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // Takes the entry of the view's open editor into its row and closes the editor: a window
    // acting on the rows (a tool button, which takes no focus from the editor) acts on it too.
    void commitOpenEditor(QAbstractItemView *view);

private:
    // The source tree item behind a proxy index; null when it cannot be reached.
    static LTreeItem *sourceItem(const QModelIndex &index);
};
