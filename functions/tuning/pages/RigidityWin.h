#pragma once

#include "functions/tuning/pages/TuningPageBase.h"

class QPushButton;
class QSpinBox;
class RegisterCell;
class RegisterForm;

// The rigidity page of the tuning hub (task 1): the level spin box applies every change while
// the task runs, "写入EEPROM" saves, "退出任务" stops and shows the before/after dialog.
// Results are taken on every tick. GUI thread.
class RigidityWin : public TuningPageBase
{
    Q_OBJECT
public:
    RigidityWin(uint8_t axis, ZKTW::IFunction *owner);

    QSpinBox *levelBox() const { return m_level; }
    RegisterForm *form() const { return m_form; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *exitButton() const { return m_exit; }

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_commuStateChanged(int commuState) override;

private:
    bool running() const;
    void applyLevel();
    void readLevel();
    void setTheme(const QString &theme);

    RegisterCell *m_levelCell = nullptr;
    RegisterForm *m_form = nullptr;
    QSpinBox *m_level = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_exit = nullptr;
};
