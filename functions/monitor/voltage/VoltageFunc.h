#pragma once

#include "device/functions/IFunction.h"

class VoltageAxisFunc;

// The bus voltage window "功率" of a device: one panel for axis 0, whatever the axis count.
// GUI thread.
class VoltageFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    VoltageFunc(int deviceIndex, QObject *app);
    ~VoltageFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    VoltageAxisFunc *panel() const { return m_panel; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    VoltageAxisFunc *m_panel;
};
