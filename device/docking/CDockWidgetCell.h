#pragma once

#include "device/catalogue/FuncCatalogue.h"

#include <QBasicTimer>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

class FuncManager;
class QAction;
class QToolButton;
class QWidget;

namespace ads {
class CDockManager;
class CDockWidget;
} // namespace ads

namespace ZKTW {
class IFunction;
}

// One openable function of a device or of the project: its catalogue row, its checkable
// action (shown as a tool button in the function tree and on tool bars), its dock in the main
// window's docking area, made on first opening, and the function shown in it. A device cell
// gets its function from its registry on first opening; a project-level cell is given it.
// A function that does not exist (its family is not part of the build) opens an empty dock.
// The cell owns its action and its dock; never the function. GUI thread.
class CDockWidgetCell : public QObject
{
    Q_OBJECT
public:
    // The registry's form: the function is made on first opening.
    CDockWidgetCell(QObject *app, FuncManager *manager, QObject *dockManager, S_FuncInfo info, int deviceIndex,
                    QString deviceName, E_FuncName funcName);
    // The project-level form: the function is given (may be null); set the id afterwards.
    CDockWidgetCell(QObject *app, QObject *dockManager, S_FuncInfo info, int deviceIndex, QString deviceName,
                    ZKTW::IFunction *function);
    // Takes the function's widget back out of the dock, then removes and deletes the dock.
    ~CDockWidgetCell() override;

    // A new tool button for the function tree; the caller owns it.
    QToolButton *createToolButton();
    // Takes the icon again after a theme change.
    void refreshIcon();
    void setFuncName(E_FuncName funcName) { m_funcName = funcName; }

    E_FuncName funcName() const { return m_funcName; }
    QAction *action() const { return m_action; }
    int deviceIndex() const { return m_deviceIndex; }
    QObject *appObject() const { return m_app; }
    QString deviceName() const { return m_deviceName; }
    const S_FuncInfo &info() const { return m_info; }
    ads::CDockWidget *dockWidget() const;
    ZKTW::IFunction *function() const { return m_function; }
    // True while the dock shows the empty stand-in for a function that does not exist.
    bool showsPlaceholder() const { return m_placeholder; }

signals:
    void signal_triggered(E_FuncName funcName);

public slots:
    void slot_dockActionTriggered(bool ischecked);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void initAction();
    void createDockWidget();
    void fillDock();
    QIcon catalogueIcon() const;

    S_FuncInfo m_info;
    int m_deviceIndex = -1;
    QString m_deviceName;
    QPointer<ads::CDockManager> m_dockManager;
    QPointer<ads::CDockWidget> m_dockWidget;
    QObject *m_app = nullptr;
    ZKTW::IFunction *m_function = nullptr;
    QAction *m_action = nullptr;
    FuncManager *m_manager = nullptr;
    QBasicTimer m_timer;
    E_FuncName m_funcName = FuncName_Trace;
    QPointer<QWidget> m_content;
    bool m_placeholder = false;
    bool m_dockPlaced = false;
};
Q_DECLARE_METATYPE(CDockWidgetCell *)
