#pragma once

#include <QDialog>
#include <QList>
#include <QMap>

class QCheckBox;
class QDialogButtonBox;

// Modal choice of the axes an operation applies to: one check box per axis of the drive, all
// checked at first. Ok fills the caller's list with the checked axes in ascending order (it may
// stay empty); Cancel empties it. Callers make it on the heap, exec it and deleteLater it.
// GUI thread.
class AxisOperChooseDialog : public QDialog
{
    Q_OBJECT
public:
    AxisOperChooseDialog(int axisCount, QList<int> *axisList, QWidget *parent = nullptr);

    QCheckBox *axisBox(int axis) const { return axisBoxes.value(axis); }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }

private:
    QMap<int, QCheckBox *> axisBoxes;
    QList<int> *axisList = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
};
