#pragma once

#include "device/functions/IDevice.h"
#include "devicelib/database/S_DatabaseEntry.h"
#include "devicelib/records/S_ServoBaseInfo.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>

class LTreeModel;
class PnPrmUserModel;
class PrmEditItem;
class RegisterCell;
class RegisterChangeBatch;
class SettleClock;
class ServoModel;
class TreeViews;
class QWidget;

// The parameter model of one device of the project: the register trees its windows show,
// each behind its own filter, the register and alarm definitions of the device's database
// entry, and the Pn parameter file ".zkpnprm". The device plug-in creates it when it builds
// the device node and releases it in the second close step; the rest reaches it through the
// device manager. GUI thread; it reads the register cells only through their locked accessors.
class DeviceModel : public ZKTW::IDevice
{
    Q_OBJECT
public:
    // Pn registers in this index range are never stored in a parameter file.
    static constexpr uint FileGapFirst = 0xE00;
    static constexpr uint FileGapLast = 0xFFF;

    DeviceModel(int deviceIndex, QObject *app, const S_DatabaseEntry &entry, ServoModel *servoModel);
    // The nine model and filter objects go with deferred deletion.
    ~DeviceModel() override;

    const S_DatabaseEntry &getDatabaseEntry() const { return m_entry; }
    // Definition held by axis A's cell (area 1 answers as area 0); an empty one for a register
    // the entry does not define.
    S_RegDef getRegDef(int area, uint index) const;
    // The entry of the code, else the entry of code 0, else an empty definition.
    S_AlarmDef getAlarmInfo(uint alarmCode) const;
    // The whole alarm table by code, for windows that keep their own copy.
    const QMap<quint32, S_AlarmDef> &getAlarmTable() const { return m_entry.WarnErrorTable; }

    // Writes the drive values of every axis (axis < 0) or of one axis; returns the text to show.
    QString saveParamFile(const QString &fileName, int axis);
    // The drive values of the writable Pn registers as file cells, of every axis (axis -1) or of
    // one; empty for any other axis number.
    QList<JSON_PN_CELL> getParamCells(int axis) const;
    // Reads a parameter file. Empty on success; otherwise the text to show, and `file` is left
    // as it was.
    static QString readParamFile(const QString &fileName, JSON_PN_PARAM_FILE &file);

    // Names `view` as a view of the tree behind `filter` (pnUserModel, monitorUserModel or
    // infoUserModel). A tree's rows follow their registers only while one of its views is
    // visible; with none they are held, and catch up as a view shows.
    void addTreeView(const PnPrmUserModel *filter, QWidget *view);
    // Whether a view of the tree behind `filter` is visible.
    bool treeShown(const PnPrmUserModel *filter) const;

public slots:
    void slot_appTimeout(int ms) override;

public:
    QPointer<ServoModel> servoModel;
    LTreeModel *pnModel = nullptr;
    LTreeModel *groupModel = nullptr;
    PnPrmUserModel *pnUserModel = nullptr;
    LTreeModel *importModel = nullptr;
    PnPrmUserModel *importUserModel = nullptr;
    QMap<uint, PrmEditItem *> editItemMap;
    LTreeModel *monitorModel = nullptr;
    PnPrmUserModel *monitorUserModel = nullptr;
    LTreeModel *infoModel = nullptr;
    PnPrmUserModel *infoUserModel = nullptr;
    // Per group number the Pn indexes of that group the user level at construction may see.
    QMap<int, QList<int>> groupIndexMap;

private:
    static QString axisName(int axis);
    // A tree of live rows, one per register, each user-checkable.
    LTreeModel *createValueTree(const QStringList &headers, const QMap<uint, QList<RegisterCell *>> &rows,
                                bool unchecked, RegisterChangeBatch *changes);
    TreeViews *viewsOf(const PnPrmUserModel *filter) const;
    QList<JSON_PN_CELL> collectCells(int axis, bool withReadOnly) const;
    S_ServoBaseInfo nodeIdentity() const;

    S_DatabaseEntry m_entry;
    // Per live tree (Pn, monitor, information) its rows' change signals, merged into one call
    // per burst of answers (the monitor's reads would otherwise wake the GUI thread once per
    // register), and the views that show it: the rows of a tree nobody shows are held.
    RegisterChangeBatch *m_pnChanges = nullptr;
    RegisterChangeBatch *m_monitorChanges = nullptr;
    RegisterChangeBatch *m_infoChanges = nullptr;
    TreeViews *m_pnViews = nullptr;
    TreeViews *m_monitorViews = nullptr;
    TreeViews *m_infoViews = nullptr;
    // The rows' settle colours, on one timer.
    SettleClock *m_settle = nullptr;
};
