/*
 * Shows a small dialog that asks for one whole number n and sets the given axis to the range from
 * -n to n. The constructor builds the widgets and preloads the axis's colour and upper bound; the
 * OK slot applies the value, while Cancel leaves the axis alone. The axis is held weakly, so it
 * may disappear while the dialog is open.
 */
#include "plot/GraphEditDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>

GraphEditDialog::GraphEditDialog(QCPAxis *axis, QWidget *parent)
    : QDialog(parent), m_axis(axis)
{
    setObjectName(QStringLiteral("GraphEditDialog"));
    resize(218, 132);
    setWindowTitle(tr("Y轴范围设置"));

    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    QMargins margins = verticalLayout->contentsMargins();
    margins.setBottom(0);
    verticalLayout->setContentsMargins(margins);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_labelColor = new QLabel(this);
    m_labelColor->setObjectName(QStringLiteral("label_color"));
    m_labelColor->setFixedSize(20, 20);
    auto *label = new QLabel(tr("Y轴范围："), this);
    label->setObjectName(QStringLiteral("label"));
    m_spinBox = new QSpinBox(this);
    m_spinBox->setObjectName(QStringLiteral("spinBox"));
    // The upper limit fits an int, so negating the value cannot overflow.
    m_spinBox->setRange(0, 999999999);
    horizontalLayout->addWidget(m_labelColor, 1);
    horizontalLayout->addWidget(label, 1);
    horizontalLayout->addWidget(m_spinBox, 5);

    auto *horizontalLayout2 = new QHBoxLayout;
    horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_ok = new QPushButton(tr("确认"), this);
    m_ok->setObjectName(QStringLiteral("pushButton_ok"));
    m_cancel = new QPushButton(tr("取消"), this);
    m_cancel->setObjectName(QStringLiteral("pushButton_cancel"));
    horizontalLayout2->addWidget(m_ok);
    horizontalLayout2->addWidget(m_cancel);

    verticalLayout->addLayout(horizontalLayout, 5);
    verticalLayout->addLayout(horizontalLayout2, 1);
    // Links each button to its on_<name>_clicked() slot, so it must run after the buttons exist
    // and have their object names. Renaming a button or a slot breaks the link.
    QMetaObject::connectSlotsByName(this);

    // The dialog deletes itself when closed, so it must be created with new and not be used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    if (axis) {
        m_labelColor->setStyleSheet(QStringLiteral("background:%1;").arg(axis->basePen().color().name()));
        // The fraction is cut off: an upper bound of 12.7 shows 12, and accepting that narrows the
        // range to -12 to 12.
        const double upper = std::trunc(axis->range().upper);
        // Limits are checked before the cast, as converting a double too large for an int is
        // undefined. A negative bound shows as 0.
        m_spinBox->setValue(upper > 999999999.0 ? 999999999 : upper < 0 ? 0 : static_cast<int>(upper));
    }
}

GraphEditDialog::~GraphEditDialog() = default;

void GraphEditDialog::on_pushButton_ok_clicked()
{
    // Only the upper bound was shown, so an uneven range such as -5 to 50 becomes -50 to 50. It is
    // drawn at the plot's next replot.
    const int n = m_spinBox->value();
    // N = 0 asks for an invalid range, which QCustomPlot refuses; the dialog still accepts.
    if (m_axis)
        m_axis->setRange(-n, n);
    accept();
}

void GraphEditDialog::on_pushButton_cancel_clicked()
{
    reject();
}
