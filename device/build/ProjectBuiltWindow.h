#pragma once

#include "devicelib/database/ZKDatabaseManager.h"
#include "devicelib/records/S_ServoBaseInfo.h"

#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QUuid>

class DeviceApplication;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class ZKServoMaster;

namespace ZKapi {
class IApplication;
}

// The modal window in which the user chooses the drives a project is built from: online, the
// drives found on USB (following arrivals and removals while open); offline, drives added by
// hand from the database tree with a chosen axis count. It builds nothing itself: its caller
// reads the two maps after it closed. GUI thread.
class ProjectBuiltWindow : public QDialog
{
    Q_OBJECT
public:
    // plugin: the device plug-in; the application's by default.
    ProjectBuiltWindow(bool offline, ZKapi::IApplication *app, DeviceApplication *plugin = nullptr);

    // Device index (0..n-1, list order) -> identity; link ids only for drives found online.
    QMap<int, S_ServoBaseInfo> getDeviceInfoMap() const { return m_infoMap; }
    QMap<int, QUuid> getDeviceUuidMap() const { return m_uuidMap; }
    bool isOffline() const { return m_offline; }

    // Form widgets, by their form names.
    QWidget *widget_manual = nullptr;
    QLabel *label_axisNum = nullptr;
    QComboBox *comboBox_axisNum = nullptr;
    QPushButton *pushButton_manuallyAdd = nullptr;
    QTreeWidget *treeWidget_DB = nullptr;
    QWidget *widget = nullptr;
    QPushButton *pushButton_manuallyDel = nullptr;
    QTreeWidget *treeWidget = nullptr;
    QPushButton *pushButton_built = nullptr;
    QPushButton *pushButton_canncel = nullptr;

public slots:
    int exec() override;
    void slot_reflashAvaDeviec();
    void on_pushButton_manuallyAdd_clicked();
    void on_pushButton_built_clicked();
    void on_pushButton_canncel_clicked();
    void on_pushButton_manuallyDel_clicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    void setupForm();
    void fillDatabaseTree();
    void rebuildList();

    ZKapi::IApplication *m_app = nullptr;
    QPointer<ZKServoMaster> m_master;
    QMap<int, S_ServoBaseInfo> m_infoMap;
    QMap<int, QUuid> m_uuidMap;
    ZKDatabaseManager::SeriesMap m_series;
    bool m_wasActive = false;
    const bool m_offline;
};
