#pragma once

#include <QDialog>

class QLineEdit;
class RegisterCell;

// "磁极检测结果": the pole phase offset before and after a detection, confirmed by "确认".
// Threads: GUI thread.
class PoleAdjustResultWidget : public QDialog
{
    Q_OBJECT
public:
    explicit PoleAdjustResultWidget(RegisterCell *phaseCell, QWidget *parent = nullptr);

    // Before: the newest snapshot in degrees, -9999 without one; after: the present value in
    // degrees minus before. Each reduced by 360 while above 360. Values in 0.1°.
    static void phaseOffsets(bool hasSnapshot, double snapshotRaw, double currentRaw, double *before, double *after);

    QString beforeText() const;
    QString afterText() const;

private:
    QLineEdit *lineEdit_defore = nullptr;
    QLineEdit *lineEdit_after = nullptr;
};
