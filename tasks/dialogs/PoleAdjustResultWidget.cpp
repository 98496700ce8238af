/*
 * Shows a phase offset before and after a detection, both computed once in the constructor from
 * the cell's snapshot 0 and its present value.
 */
#include "tasks/dialogs/PoleAdjustResultWidget.h"

#include "devicelib/registers/RegisterCell.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr double kNoSnapshot = -9999.0;

// Subtracts whole turns only from above: 725 becomes 5, while exactly 360 and negative angles stay
// as they are.
double reduced(double degrees)
{
    while (degrees > 360.0)
        degrees -= 360.0;
    return degrees;
}
} // namespace

// The difference is taken from the unreduced `before`, and each result is reduced on its own
// afterwards. Raw 3700 and 7500 are 370° and 750°: after is 380, shown as 20, and before is shown
// as 10.
void PoleAdjustResultWidget::phaseOffsets(bool hasSnapshot, double snapshotRaw, double currentRaw, double *before,
                                          double *after)
{
    const double b = hasSnapshot ? snapshotRaw / 10.0 : kNoSnapshot;
    *after = reduced(currentRaw / 10.0 - b);
    *before = reduced(b);
}

PoleAdjustResultWidget::PoleAdjustResultWidget(RegisterCell *phaseCell, QWidget *parent) : QDialog(parent)
{
    resize(417, 188);
    setWindowTitle(tr("磁极检测结果"));
    auto *grid = new QGridLayout(this);
    lineEdit_defore = new QLineEdit(this);
    lineEdit_after = new QLineEdit(this);
    lineEdit_defore->setReadOnly(true);
    lineEdit_after->setReadOnly(true);
    grid->addWidget(new QLabel(tr("检测前相位偏移："), this), 0, 0);
    grid->addWidget(lineEdit_defore, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("°"), this), 0, 2);
    grid->addWidget(new QLabel(tr("检测后相位偏移："), this), 1, 0);
    grid->addWidget(lineEdit_after, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("°"), this), 1, 2);
    auto *button = new QPushButton(tr("确认"), this);
    grid->addWidget(button, 2, 2);
    connect(button, &QPushButton::clicked, this, &QDialog::accept);

    // Without a cell both fields stay empty. The snapshot is read only when one exists; the 0.0
    // passed otherwise is not used by phaseOffsets.
    if (phaseCell) {
        const bool hasSnapshot = phaseCell->getSnapshotSize() > 0;
        double before = 0.0;
        double after = 0.0;
        phaseOffsets(hasSnapshot, hasSnapshot ? phaseCell->getSnapshot(0).getRegDouble() : 0.0,
                     phaseCell->getRegDouble(0), &before, &after);
        lineEdit_defore->setText(QString::number(before, 'g', 6));
        lineEdit_after->setText(QString::number(after, 'g', 6));
    }
}

QString PoleAdjustResultWidget::beforeText() const
{
    return lineEdit_defore->text();
}

QString PoleAdjustResultWidget::afterText() const
{
    return lineEdit_after->text();
}
