#pragma once

#include "device/functions/BaseAxisFunc.h"

#include <QList>

class BaseMutiAxisWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class RegisterCell;
class RegisterForm;

// One axis's gain switching page: waiting time Pn135, switching time Pn131, running gain
// Pn100 and stop gain Pn104 over the timing diagram, written together by "写入配置" through
// the EEPROM address and read back from RAM. The fields show the drive's values, read when the
// page opens and when the link comes up; a field still unread when the user writes is read
// first, and the write is refused while one stays without a value. Fields the user did not
// edit go back as the drive gave them. A register the drive database lacks leaves its field
// empty and the write button disabled.
// GUI thread; the write and the read-back block it up to 5000 ms each.
class Gain2SetFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    Gain2SetFunc(int axis, ZKTW::IFunction *owner);
    ~Gain2SetFunc() override;

    QPointer<QWidget> widget() override;
    void setTheme();
    RegisterForm *form() const { return m_form; }

    QLineEdit *lineEdit_waitTime = nullptr;
    QLineEdit *lineEdit_switchtime = nullptr;
    QLineEdit *lineEdit_gainwhilerunning = nullptr;
    QLineEdit *lineEdit_gainwhenstop = nullptr;
    QLabel *label_picture = nullptr;
    QPushButton *pushButton_set = nullptr;

public slots:
    void writeConfig();
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    void setupForm();
    QWidget *mainWindow() const;

    QPointer<QWidget> m_top;
    RegisterCell *m_waitTime = nullptr;   // Pn135
    RegisterCell *m_switchTime = nullptr; // Pn131
    RegisterCell *m_runGain = nullptr;    // Pn100
    RegisterCell *m_stopGain = nullptr;   // Pn104
    RegisterForm *m_form = nullptr;
};

// The per-axis part of the gain switching function: a titled container for its page.
// GUI thread.
class GainAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    GainAxisFunc(int axis, ZKTW::IFunction *owner);
    ~GainAxisFunc() override;

    QPointer<QWidget> widget() override;
    Gain2SetFunc *page() const { return m_page; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QPointer<QWidget> m_top;
    Gain2SetFunc *m_page;
};

// The gain switching function "增益调整" of a device: one page per axis, side by side.
// GUI thread.
class GainFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    GainFunc(int deviceIndex, QObject *app);
    ~GainFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    const QList<GainAxisFunc *> &parts() const { return m_parts; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QList<GainAxisFunc *> m_parts;
    BaseMutiAxisWidget *m_top = nullptr;
};
