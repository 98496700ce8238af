#pragma once

#include "device/functions/IFunction.h"

class VirAddrTool;

// The project-level virtual-address calculator (catalogue id 2, device index 0): it holds the
// calculator widget as its window and restyles its buttons after a theme change. GUI thread.
class VirAddrToolFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    explicit VirAddrToolFunc(QObject *app);
    ~VirAddrToolFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;
    VirAddrTool *tool() const;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QPointer<VirAddrTool> m_tool;
};
