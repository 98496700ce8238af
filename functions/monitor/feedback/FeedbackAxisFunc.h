#pragma once

#include "device/functions/BaseAxisFunc.h"

class CommuNode;
class Meter;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class RegisterCell;

// The feedback panel's form. Widgets carry the object names below. GUI thread.
struct FeedbackForm
{
    QHBoxLayout *horizontalLayout_4 = nullptr;
    QVBoxLayout *verticalLayout_4 = nullptr;
    QCheckBox *checkBox_switch = nullptr;
    QGroupBox *groupBox = nullptr;
    QGridLayout *gridLayout = nullptr;
    QWidget *widget = nullptr;
    QWidget *widget_2 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    QFormLayout *formLayout = nullptr;
    QLabel *label = nullptr;
    QComboBox *comboBox_pn605_0 = nullptr;
    QLabel *label_2 = nullptr;
    QComboBox *comboBox_pn605_1 = nullptr;
    QLabel *label_3 = nullptr;
    QLineEdit *lineEdit_info00D = nullptr;
    QLabel *label_4 = nullptr;
    QLineEdit *lineEdit_Un003 = nullptr;
    QLabel *label_5 = nullptr;
    QLineEdit *lineEdit_Un010 = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QVBoxLayout *verticalLayout_3 = nullptr;
    QWidget *widget_qml_1 = nullptr;

    void setupUi(QWidget *form);
};

// One axis's encoder feedback panel: encoder type and frequency (Pn605), resolution, the
// single-turn position as a mechanical-angle dial and a number, the electrical angle, the
// feedback pulse count. Only a change of the single-turn count (monitor 0x003) refreshes the
// dials and counts; the monitor task polls those, faster while "高频刷新" is ticked. The panel
// reads Pn605 and the resolution when the link comes online. A register the drive database
// lacks leaves its field empty.
// GUI thread; the cells' changes arrive queued from the node's thread.
class FeedbackAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    FeedbackAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~FeedbackAxisFunc() override;

    QPointer<QWidget> widget() override;
    const FeedbackForm *form() const { return m_form; }
    Meter *mechanicalDial() const { return m_mechanical; }
    Meter *electricalDial() const { return m_electrical; }

    // (int)(p / 2^res x 360) in double, held to the int range.
    static int mechanicalAngle(quint32 p, int res);

signals:
    void signal_feedbackHightFreq(int axisNum, bool isOpen);

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    void fillOptions(QComboBox *box, int start);
    void showPositions();

    QPointer<QWidget> m_top; // may go with its dock or the multi-axis widget first
    FeedbackForm *m_form;
    Meter *m_mechanical = nullptr;
    Meter *m_electrical = nullptr;
    RegisterCell *m_pn605 = nullptr;
    RegisterCell *m_resolution = nullptr;
    RegisterCell *m_singleTurn = nullptr;
    RegisterCell *m_electricalAngle = nullptr;
    RegisterCell *m_pulseCount = nullptr;
};
