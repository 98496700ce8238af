#pragma once

#include "device/functions/AxesFunc.h"

class CJogAxisFunc;
class JogAxisFunc;
class ProgramJogAxisFunc;

// The three jog panel functions: one panel per axis side by side, re-themed on "option/app".
// Opened only inside the trial run, which takes the panels into its own pages. GUI thread.
class JogPanelFunc : public AxesFunc
{
    Q_OBJECT
public:
    using AxesFunc::AxesFunc;

public slots:
    void applyOption(QString option) override;
};

// The torque (current) jog panels.
class CJogFunc : public JogPanelFunc
{
    Q_OBJECT
public:
    CJogFunc(int deviceIndex, QObject *app);
    QList<CJogAxisFunc *> axisFuncs() const;
};

// The speed jog panels.
class JogFunc : public JogPanelFunc
{
    Q_OBJECT
public:
    JogFunc(int deviceIndex, QObject *app);
    QList<JogAxisFunc *> axisFuncs() const;
};

// The program jog panels.
class ProgramJogFunc : public JogPanelFunc
{
    Q_OBJECT
public:
    ProgramJogFunc(int deviceIndex, QObject *app);
    QList<ProgramJogAxisFunc *> axisFuncs() const;
};
