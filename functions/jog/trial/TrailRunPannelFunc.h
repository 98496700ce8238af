#pragma once

#include "device/functions/IFunction.h"

#include <QPointer>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTextBrowser;

// The trial-run console of one device: its form only. Nothing is wired to the controls and
// nothing reaches the drive. GUI thread.
class TrailRunPannelFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    TrailRunPannelFunc(int deviceIndex, QObject *app);
    ~TrailRunPannelFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    QGroupBox *groupBox_control = nullptr;
    QGroupBox *groupBox_terminal = nullptr;
    QLineEdit *lineEdit = nullptr;
    QPushButton *pushButton = nullptr;
    QTextBrowser *textBrowser = nullptr;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    QPointer<QWidget> m_form;
};
