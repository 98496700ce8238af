#pragma once

#include "device/functions/IFunction.h"

#include <QList>

class BaseMutiAxisWidget;
class CurAdjAxisFunc;

// The current zero adjustment window of one device: one panel per axis side by side, styled
// once at construction. GUI thread.
class CurAdjFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    CurAdjFunc(int deviceIndex, QObject *app);
    ~CurAdjFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    const QList<CurAdjAxisFunc *> &axisFuncs() const { return m_axes; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QList<CurAdjAxisFunc *> m_axes;
    BaseMutiAxisWidget *m_widget = nullptr;
};
