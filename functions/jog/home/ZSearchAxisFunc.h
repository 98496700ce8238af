#pragma once

#include "device/functions/BaseAxisFunc.h"

#include <QPointer>
#include <QWidget>

class BaseTaskObj;
class QLabel;
class QPushButton;

// The form of one origin search pane.
class ZSearchWin : public QWidget
{
    Q_OBJECT
public:
    explicit ZSearchWin(QWidget *parent = nullptr);

    QPushButton *pushButton_mode = nullptr;
    QPushButton *pushButton_svon = nullptr;
    QLabel *label_taskState = nullptr;
    QPushButton *pushButton_up = nullptr;
    QPushButton *pushButton_down = nullptr;
};

// One axis of the origin search: starts and stops the device's origin search task for its
// axis, queues the servo-on and search commands, and mirrors the task's state. It touches no
// register itself. GUI thread; the task's state arrives queued from the channel thread, or
// directly from a start or stop.
class ZSearchAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    ZSearchAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~ZSearchAxisFunc() override;

    QPointer<QWidget> widget() override;
    ZSearchWin *form() const { return m_form; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_taskStateChanged(int axis, int task, int state);

private slots:
    void slot_modeClicked();
    void slot_servoOnClicked();
    void slot_upClicked();
    void slot_downClicked();

private:
    void styleButtons();

    QPointer<ZSearchWin> m_form;
    BaseTaskObj *m_task = nullptr;
};
