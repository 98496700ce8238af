/*
 * Builds the widgets of the parameter compare window and fixes the row height of its tree. The
 * constructor stacks three bands on a two-column grid: the controls, the left and right
 * descriptions side by side, and the tree. It connects no signals and sets no model or delegate,
 * so other code has to wire the widgets through the public pointers.
 */
#include "functions/parameters/compare/ParamCompareWin.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

ParamCompareWin::ParamCompareWin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ParamCompareWin"));
    resize(1158, 902);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));

    groupBox_2 = new QGroupBox(tr("操作台"), this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    // Default margins: a theme that lifts the box's title into the margin needs them.
    auto *controls = new QHBoxLayout(groupBox_2);
    QFont font = this->font();
    font.setPointSize(11);
    // Appends the control to the row as well as styling it, so the order of the calls below is the
    // order in the box. The font must be complete before the first call, since the lambda reads it
    // by reference.
    auto setUpControl = [&](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        w->setMinimumHeight(40);
        w->setFont(font);
        controls->addWidget(w);
    };
    pushButton_expand_all = new QPushButton(tr("展开/折叠"), groupBox_2);
    setUpControl(pushButton_expand_all, "pushButton_expand_all");
    pushButton_expand_all->setMaximumWidth(80);
    checkBox_dif_visable = new QCheckBox(tr("仅显示不同值"), groupBox_2);
    setUpControl(checkBox_dif_visable, "checkBox_dif_visable");
    pushButton_write_left = new QPushButton(tr("写入左值"), groupBox_2);
    setUpControl(pushButton_write_left, "pushButton_write_left");
    pushButton_write_right = new QPushButton(tr("写入右值"), groupBox_2);
    setUpControl(pushButton_write_right, "pushButton_write_right");
    grid->addWidget(groupBox_2, 0, 0, 1, 2);

    auto textBox = [this](const QString &title, const char *boxName, const char *editName, QTextEdit **edit) {
        auto *box = new QGroupBox(title, this);
        box->setObjectName(QLatin1String(boxName));
        auto *layout = new QVBoxLayout(box);
        *edit = new QTextEdit(box);
        (*edit)->setObjectName(QLatin1String(editName));
        layout->addWidget(*edit);
        return box;
    };
    groupBox_msg_left = textBox(tr("左值信息"), "groupBox_msg_left", "textEdit_left_msg", &textEdit_left_msg);
    groupBox_msg_right = textBox(tr("右值信息"), "groupBox_msg_right", "textEdit_right_msg", &textEdit_right_msg);
    grid->addWidget(groupBox_msg_left, 1, 0);
    grid->addWidget(groupBox_msg_right, 1, 1);

    groupBox = new QGroupBox(tr("对比表"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *treeLayout = new QVBoxLayout(groupBox);
    treeView = new QTreeView(groupBox);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeLayout->addWidget(treeView);
    grid->addWidget(groupBox, 2, 0, 1, 2);
    // Only the tree's row has a stretch factor, so extra window height goes to the tree.
    grid->setRowStretch(2, 1);

    setWindowTitle(tr("参数对比窗口"));
}

QSize PnCompDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The width still comes from the base class; replacing only the height keeps rows uniform
    // whatever their text or font.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(RowHeight);
    return size;
}
