#pragma once

#include "device/functions/BaseAxisFunc.h"

#include <QList>
#include <QPointer>

class PoleAdjustTask;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class RegTableWidgetItem;

// One axis of the magnetic pole detection: the ten Pn parameters that shape the detection as
// editable register items, the start/stop switch of the device's pole detection task, its state
// and the detected phase offset. The panel reads its parameters when it is made on an online
// drive and at every link-up. GUI thread; the task's state arrives queued from the channel
// thread, or directly from a start or stop.
class PoloAdjustAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    PoloAdjustAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~PoloAdjustAxisFunc() override;

    QPointer<QWidget> widget() override;
    // The Pn indexes of the ten rows, in row order.
    static const QList<uint> &parameterIndexes();

    // The form's controls, by their form names.
    QGroupBox *groupBox = nullptr;
    QTableWidget *tableWidget = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QLabel *label_state = nullptr;
    QLabel *label = nullptr;
    QLineEdit *lineEdit_MpfPhaseOffset = nullptr;
    QPushButton *pushButton_start = nullptr;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_taskSwitchPushed();
    void slot_taskStateChanged(int axis, int taskId, int state);

private:
    void setupForm();
    void fillTable();
    void styleButton();
    // Asks the drive for the table's parameters when it is online (no wait).
    void readParameters();
    QWidget *mainWindow() const;
    bool hasNode() const;

    QWidget *m_panel = nullptr;
    QList<RegTableWidgetItem *> m_items;
    PoleAdjustTask *m_task = nullptr;
};
