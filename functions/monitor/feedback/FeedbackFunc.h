#pragma once

#include "device/functions/IFunction.h"

#include <QList>

class BaseMutiAxisWidget;
class FeedbackAxisFunc;

// The encoder feedback function "反馈" of a device: one panel per axis, side by side.
// GUI thread.
class FeedbackFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    FeedbackFunc(int deviceIndex, QObject *app);
    ~FeedbackFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    const QList<FeedbackAxisFunc *> &panels() const { return m_panels; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QList<FeedbackAxisFunc *> m_panels;
    BaseMutiAxisWidget *m_top = nullptr;
};
