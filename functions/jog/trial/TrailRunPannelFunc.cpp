/*
 * Builds a fixed form with an empty control box above a terminal box holding an input line, a send
 * button and a text view. The form is made once in the constructor and handed out by widget();
 * option, link and tick events leave it unchanged.
 */
#include "functions/jog/trial/TrailRunPannelFunc.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

TrailRunPannelFunc::TrailRunPannelFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    m_form = new QWidget;
    m_form->setObjectName(QStringLiteral("TrailRunPannelFunc"));
    m_form->resize(763, 638);
    auto *outer = new QVBoxLayout(m_form);
    groupBox_control = new QGroupBox(tr("控制台"), m_form);
    outer->addWidget(groupBox_control);
    groupBox_terminal = new QGroupBox(QStringLiteral("Jog Terminal"), m_form);
    auto *grid = new QGridLayout(groupBox_terminal);
    lineEdit = new QLineEdit(groupBox_terminal);
    pushButton = new QPushButton(tr("指令发送"), groupBox_terminal);
    textBrowser = new QTextBrowser(groupBox_terminal);
    grid->addWidget(lineEdit, 0, 0);
    grid->addWidget(pushButton, 0, 1);
    grid->addWidget(textBrowser, 1, 0, 1, 2);
    outer->addWidget(groupBox_terminal);
}

TrailRunPannelFunc::~TrailRunPannelFunc()
{
    // The form is created without a parent. If a host has taken it over and already deleted it,
    // the QPointer is null and this delete does nothing.
    delete m_form;
}

S_FuncInfo TrailRunPannelFunc::info()
{
    return g_FuncInfoMap.value(FuncName_TrialPannel);
}

QPointer<QWidget> TrailRunPannelFunc::widget()
{
    return m_form;
}

void TrailRunPannelFunc::applyOption(QString option)
{
    Q_UNUSED(option)
}

void TrailRunPannelFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void TrailRunPannelFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}
