#pragma once

#include "device/functions/BaseAxisFunc.h"
#include "functions/jog/guide/FSMConfigWidget.h"

#include <QPointer>


// One axis of the user guide: its step view. The view goes with the multi-axis widget that
// holds it; one never placed there goes with this part. GUI thread.
class UserGuideAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    UserGuideAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~UserGuideAxisFunc() override;

    QPointer<QWidget> widget() override;
    FSMConfigWidget *view() const { return m_view; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QPointer<FSMConfigWidget> m_view;
};
