#pragma once

#include "device/functions/IFunction.h"
#include "devicelib/records/S_ServoBaseInfo.h"
#include "functions/parameters/compare/PnCompareModel.h"

#include <QPair>

class ParamCompareWin;
class PnCompDelegate;
class RegisterCell;
class ServoModel;

// The parameter compare of one device: the drive's current values against a parameter file,
// two files against each other, chosen axes against the factory values, and all axes against
// axis A, shown side by side in a modal window that marks differing values and can write one
// side to the drive. It reads the drive values held in the register cells; it does not read the
// drive. Made by the parameter table, which owns it; no catalogue entry, no dock.
// GUI thread; writes run on the batch transfer's thread under its modal dialog.
class ParamCompareFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    ParamCompareFunc(int deviceIndex, QObject *app);
    ~ParamCompareFunc() override;

    S_FuncInfo info() override { return S_FuncInfo(); }
    QPointer<QWidget> widget() override;

    void loadUserParamFile();
    void compareParamFiles();
    void compareFactoryParam();
    void compareAxisParam();
    // Lets the user pick a parameter file and reads it; false when none was read.
    bool readParamFile(const QString &caption, JSON_PN_PARAM_FILE &file);
    void hideEqualRows(bool hide);

    ParamCompareWin *window() const { return m_window; }
    PnCompareModel *model() const { return m_model; }
    const S_PnCompareData &compareData() const { return m_data; }

public slots:
    void applyOption(QString) override {}
    void slot_commuStateChanged(int) override {}
    void slot_appTimeout(int) override {}

private:
    enum class Shown { DriveFile, TwoFiles, Factory, Axes };

    void show(Shown kind, const QString &leftText, const QString &rightText);
    void writeLeft();
    void writeRight();
    // Adds (cell of axis, index; value) when the drive has the cell and the value is a number.
    void appendWrite(QList<QPair<RegisterCell *, uint32_t>> &list, int axis, uint index, const QVariant &value,
                     const char *handler) const;
    void writePairs(const QList<QPair<RegisterCell *, uint32_t>> &list);
    // Asks for the axes; false when cancelled.
    bool chooseAxes(QList<int> *axes);
    ServoModel *servoModel() const;
    QWidget *mainWindow() const;

    ParamCompareWin *m_window = nullptr;
    int m_axisCount = 1;
    PnCompareModel *m_model = nullptr;
    S_PnCompareData m_data;
    PnCompDelegate *m_delegate = nullptr;
};
