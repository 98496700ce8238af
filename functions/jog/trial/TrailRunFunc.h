#pragma once

#include "device/functions/BaseAxisFunc.h"
#include "device/functions/IFunction.h"

#include <QList>
#include <QMap>
#include <QPointer>

class BaseMutiAxisWidget;
class BaseTaskObj;
class CJogFunc;
class JogFunc;
class ProgramJogFunc;
class QComboBox;
class QGridLayout;
class QLabel;
class QVBoxLayout;

// One axis of the trial run: a mode selector and the three jog panels of the axis, of which
// the selected mode's is shown. Every change of the selector reads the drive's test digit
// (Pn6A0 bits 8-11, blocking up to 5000 ms) and announces the mode. GUI thread.
class TrailRunAxisFunc : public BaseAxisFunc
{
    Q_OBJECT
public:
    TrailRunAxisFunc(uint8_t axis, ZKTW::IFunction *owner);
    ~TrailRunAxisFunc() override;

    QPointer<QWidget> widget() override;
    int axisNumber() const { return axis; }

    // Adds the panel of a mode: its selector item, its place in the page and the mode map.
    void addMode(int mode, const QString &text, QWidget *panel);
    // Selects the mode and shows only its panel.
    void showMode(int mode);
    QWidget *panel(int mode) const { return m_panels.value(mode); }

    QPointer<QWidget> page;
    QLabel *label = nullptr;
    QComboBox *comboBox = nullptr;
    QVBoxLayout *verticalLayout = nullptr;

signals:
    void signal_switchMode(int mode, int test = 0);

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;

private:
    void onModeTextChanged();
    void setupForm();

    QMap<int, QPointer<QWidget>> m_panels;
};

// The trial run of one device: per axis a page with the torque, speed and program jog panels
// (built by their own functions and taken into the pages). A mode change stops the axis's
// running jogs, fits the panels' editors to the drive's test digit and shows the new panel.
// GUI thread.
class TrailRunFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    enum Mode { Torque = 0, Speed = 1, Position = 2 };

    TrailRunFunc(int deviceIndex, QObject *app);
    ~TrailRunFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    const QList<TrailRunAxisFunc *> &pages() const { return m_parts; }
    CJogFunc *torqueJog() const { return m_cjog; }
    JogFunc *speedJog() const { return m_jog; }
    ProgramJogFunc *programJog() const { return m_progJog; }

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_switchMode(int mode, int test);

private:
    void adaptEditors(int axis, int test);

    CJogFunc *m_cjog = nullptr;
    JogFunc *m_jog = nullptr;
    ProgramJogFunc *m_progJog = nullptr;
    QList<BaseTaskObj *> m_tasks; // current, speed, program jog
    QList<TrailRunAxisFunc *> m_parts;
    BaseMutiAxisWidget *m_widget = nullptr;
};
