#pragma once

#include "tasks/dialogs/TaskRunDialogs.h"

class FormFields;
class QLabel;
class QLineEdit;
class QSpinBox;

// The editor of the auto-tuning moving range (operation 0x092, in 1000 reference pulses): the
// range in pulses and in motor revolutions beside it. The resolution is taken from PnF03 once,
// when the box is made.
//
// Threads: GUI thread only.
class AATDistanceSetBox : public CustomSettingBox
{
    Q_OBJECT
public:
    static constexpr int kLimit = 99990;
    AATDistanceSetBox(RegisterCell *pnF03, RegisterCell *distance, QWidget *parent = nullptr);

    void loadFromCell() override;
    // The drive's word as it gave it, or the entry as a 32-bit two's-complement word.
    quint32 settingValue() override;

    double pulsesPerRev() const { return m_pulsesPerRev; }
    QSpinBox *spinBox() const { return m_spin; }
    QLineEdit *pulsesEdit() const { return m_pulses; }
    QLineEdit *rotationEdit() const { return m_rotation; }
    QLabel *resolutionLabel() const { return m_resolution; }

public slots:
    void slot_setValueChanged(int value);

private:
    RegisterCell *m_distance = nullptr; // not owned
    double m_distancePulses = 0;
    double m_pulsesPerRev = 1;
    double m_revolutions = 0;
    QSpinBox *m_spin = nullptr;
    FormFields *m_fields = nullptr;
    QLineEdit *m_pulses = nullptr;
    QLineEdit *m_rotation = nullptr;
    QLabel *m_resolution = nullptr;
};
