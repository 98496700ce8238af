#pragma once

#include "device/functions/IFunction.h"
#include "functions/tuning/hub/TuningPages.h"

#include <QList>

class BaseMutiAxisWidget;
class TunningWin;

// The tuning function of a device ("调谐", id 27): one hub per axis side by side. Deletes the
// hubs, then the multi-axis widget. The only receiver of the application tick in the function:
// it hands the tick to the hubs. GUI thread.
class AATFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    AATFunc(int deviceIndex, QObject *app, const TuningPages::Registry &pages);
    ~AATFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    const QList<TunningWin *> &hubs() const { return m_hubs; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QList<TunningWin *> m_hubs;
    BaseMutiAxisWidget *m_widget = nullptr;
};
