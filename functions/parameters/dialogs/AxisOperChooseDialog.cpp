/*
 * Lets the user tick the axes an operation applies to and hands the choice back through a list
 * owned by the caller. The constructor does all the work: it builds the boxes, shows those the
 * drive has, and connects the two buttons to fill or clear the list. The list must outlive the
 * dialog's use, since only its pointer is kept.
 */
#include "functions/parameters/dialogs/AxisOperChooseDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QSpacerItem>

AxisOperChooseDialog::AxisOperChooseDialog(int axisCount, QList<int> *list, QWidget *parent)
    : QDialog(parent), axisList(list)
{
    setObjectName(QStringLiteral("AxisOperChooseDialog"));
    resize(261, 234);
    auto *outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout_2"));
    auto *grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("gridLayout"));
    // Four boxes are made whatever the drive has; axis 2, for example, becomes "Axis_C" in grid
    // row 3.
    for (int axis = 0; axis < 4; ++axis) {
        auto *box = new QCheckBox(QStringLiteral("Axis_%1").arg(QChar('A' + axis)), this);
        box->setObjectName(QStringLiteral("checkBox_%1").arg(axis));
        box->setMinimumSize(0, 30);
        grid->addWidget(box, axis + 1, 0);
        axisBoxes.insert(axis, box);
    }
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 0);
    outer->addLayout(grid, 0, 0);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setMinimumSize(0, 30);
    outer->addWidget(m_buttonBox, 1, 0);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowTitle(tr("选择操作轴"));
    for (auto it = axisBoxes.cbegin(); it != axisBoxes.cend(); ++it) {
        // With axisCount 2, axes 0 and 1 are shown and checked. The others must be unchecked as
        // well as hidden, because the Ok handler looks only at the check state.
        const bool present = it.key() < axisCount;
        it.value()->setVisible(present);
        it.value()->setChecked(present);
    }

    // Made after the form's own connections, which are connected first and so run first; the
    // dialog's exec has returned by the time the caller reads the list either way.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, [this] {
        if (!axisList)
            return;
        // Drops what the caller's list held before, so that it ends up with just this choice.
        axisList->clear();
        for (auto it = axisBoxes.cbegin(); it != axisBoxes.cend(); ++it) {
            if (it.value()->isChecked())
                axisList->append(it.key());
        }
    });
    // An empty list can also follow Ok with nothing checked; only the dialog's result tells the
    // two apart.
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, [this] {
        if (axisList)
            axisList->clear();
    });
}
