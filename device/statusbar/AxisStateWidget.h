#pragma once

#include "device/functions/IFunction.h"
#include "device/statusbar/AxisProperty.h"

#include <QList>
#include <QMap>
#include <QPointer>

class AxisStateCard;
class CommuNode;
class QComboBox;
class QHBoxLayout;
class QLabel;
class RegisterChangeBatch;
class ServoModel;
class SteadyLabel;
struct S_AlarmDef;

// The axis status of one device in the main window's status bar: one card per axis with its
// servo status; for the axis chosen in the combo box the torque, speed and position values with
// their lamps, the emergency-stop and overtravel lamps; and the device's link state with the
// bus load of the last second. Made and owned by the device's function registry. It shows what
// the registers hold and sends nothing to the drive. GUI thread; the link state and bus load
// arrive queued from the node's thread. The cards refresh when their registers change (merged
// into one call per burst of answers), not on the application tick. The link line keeps its
// size while the load changes, so its text repaints it alone.
class AxisStateWidget : public ZKTW::IFunction
{
    Q_OBJECT
public:
    AxisStateWidget(int deviceIndex, QObject *app);
    ~AxisStateWidget() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    // The six value and lamp labels to the text and the lamp-off style.
    void resetDisplay(const QString &text);
    // The alarm definition the device's parameter model gives for a code.
    S_AlarmDef alarmInfo(uint code) const;

    QMap<int, AxisStateCard *> cards() const { return m_cards; }
    int currentAxis() const { return m_currentAxis; }
    QComboBox *axisBox() const { return m_cbAxis; }
    // The label of an item's property.
    QLabel *label(AxisProperty property) const;
    QLabel *stateLabel() const;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_Bandwidth(double culTimePer, double culTimeMax, int rw, int rwmax);
    void slot_appTimeout(int ms) override;
    void slot_cbIndexChanged(int index);
    void slot_update(QList<AxisPropertyCell> cells);
    // Every card from its registers as they stand now.
    void refreshCards();

private:
    void buildForm();
    ServoModel *servoModel() const;
    static void setStyleIfChanged(QLabel *label, const QString &style);
    void refreshChangedCards();

    QPointer<QWidget> m_widget;
    QPointer<CommuNode> m_node;
    int m_currentAxis = 0;
    QMap<int, AxisStateCard *> m_cards;
    QComboBox *m_cbAxis = nullptr;
    QLabel *m_labels[6] = {};
    SteadyLabel *m_lState = nullptr;
    QHBoxLayout *m_cardRow = nullptr;
    RegisterChangeBatch *m_changes = nullptr;
    // Cards with a register changed since the last delivery.
    QList<AxisStateCard *> m_changedCards;
};
