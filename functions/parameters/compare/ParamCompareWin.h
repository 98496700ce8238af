#pragma once

#include <QDialog>
#include <QStyledItemDelegate>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QTextEdit;
class QTreeView;

// The compare window: the control box, the two sides' descriptions and the compare tree. No
// behaviour of its own; the compare function drives it. GUI thread.
class ParamCompareWin : public QDialog
{
    Q_OBJECT
public:
    explicit ParamCompareWin(QWidget *parent = nullptr);

    QGroupBox *groupBox_2 = nullptr;
    QPushButton *pushButton_expand_all = nullptr;
    QCheckBox *checkBox_dif_visable = nullptr;
    QPushButton *pushButton_write_left = nullptr;
    QPushButton *pushButton_write_right = nullptr;
    QGroupBox *groupBox_msg_left = nullptr;
    QTextEdit *textEdit_left_msg = nullptr;
    QGroupBox *groupBox_msg_right = nullptr;
    QTextEdit *textEdit_right_msg = nullptr;
    QGroupBox *groupBox = nullptr;
    QTreeView *treeView = nullptr;
};

// Rows of the compare tree are 30 pixels high. GUI thread.
class PnCompDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 30;
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
