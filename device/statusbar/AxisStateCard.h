#pragma once

#include "device/functions/BaseAxisFunc.h"
#include "device/statusbar/AxisProperty.h"

#include <QList>
#include <QPointer>
#include <QString>

class AxisStateWidget;
class QLabel;
class RegisterCell;
class ServoModel;

// The status card of one axis in the status bar: the axis name and its one-line servo status
// (state texts, alarm and warning lines), and the value and lamp items of its axis for the
// status bar's labels. Its owner refreshes it when one of its registers changed. It only shows
// what the monitor task last read into the registers; it sends nothing to the drive. Labels
// change only when their text or style does, so a refresh that finds nothing new repaints
// nothing. GUI thread.
class AxisStateCard : public BaseAxisFunc
{
    Q_OBJECT
public:
    // Monitor registers of the axis.
    enum Register : uint {
        Reg_Speed = 0,
        Reg_Torque = 2,
        Reg_Position = 3,
        Reg_InternalSignals = 272,
        Reg_InputSignals = 288,
        Reg_OutputSignals = 304,
        Reg_AlarmCode = 1290,
        Reg_ServoStatus = 1307,
    };

    // model: the device's register model (may be null: the card then shows nothing).
    AxisStateCard(uint8_t axis, AxisStateWidget *owner, ServoModel *model);
    ~AxisStateCard() override;

    QPointer<QWidget> widget() override;
    // "轴A" .. "轴D".
    static QString axisName(int axis);

    QLabel *statusLabel() const { return m_lText; }
    QLabel *nameLabel() const { return m_lAxisName; }
    int lastAlarmCode() const { return m_lastAlarmCode; }
    // The registers the card shows.
    QList<RegisterCell *> cells() const;

signals:
    void signal_update(QList<AxisPropertyCell> cells);

public slots:
    void applyOption(QString option) override;
    void slot_appTimeout(int ms) override;
    void slot_InterSignalX();
    void slot_IntInSignalX();
    void slot_IntOutSignalX();
    void slot_TrqRef();
    void slot_SpdFbk();
    void slot_MotAngPls();
    void slot_SvStatus();
    void slot_AlmCode();
    void slot_commuStateChanged(int commuState) override;

private:
    struct Lamp
    {
        AxisProperty property;
        int bit;
    };
    void emitLamps(RegisterCell *cell, const QList<Lamp> &lamps, const QString &onStyle);
    void emitValue(RegisterCell *cell, AxisProperty property);
    void setStatus(const QString &text, const QString *style);
    void setStatusStyle(const QString &style);

    AxisStateWidget *m_owner;
    QString m_axisName;
    QPointer<ServoModel> m_model;
    QPointer<QWidget> m_widget;
    QLabel *m_lText = nullptr;
    QLabel *m_lAxisName = nullptr;
    RegisterCell *m_internal = nullptr;
    RegisterCell *m_input = nullptr;
    RegisterCell *m_output = nullptr;
    RegisterCell *m_torque = nullptr;
    RegisterCell *m_speed = nullptr;
    RegisterCell *m_position = nullptr;
    RegisterCell *m_status = nullptr;
    RegisterCell *m_alarm = nullptr;
    int m_lastAlarmCode = 0xFFFF;
    // The black status texts; light on the dark theme, where black would not be readable.
    QString m_plainStatusStyle;
    // The theme the status colours are made readable in.
    QString m_theme;
    // During a refresh the status line's style is applied once, at its end: the output signal
    // and the servo status both set it, and a style sheet is costly to apply.
    bool m_refreshing = false;
    QString m_pendingStyle;
};
