/*
 * Declares the dialog that edits an axis's range through a single number.
 */
#pragma once

#include <QDialog>
#include <QPointer>

class QCPAxis;
class QLabel;
class QPushButton;
class QSpinBox;

// Sets the double-clicked axis to a range symmetric about zero.
class GraphEditDialog : public QDialog
{
    Q_OBJECT
public:
    GraphEditDialog(QCPAxis *axis, QWidget *parent = nullptr);
    ~GraphEditDialog() override;

    QSpinBox *spinBox() const { return m_spinBox; }

private slots:
    // Found by name through connectSlotsByName(), so the name must match the button's object name.
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();

private:
    // Becomes null if the plot deletes the axis meanwhile.
    QPointer<QCPAxis> m_axis;
    QLabel *m_labelColor = nullptr;
    QSpinBox *m_spinBox = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
