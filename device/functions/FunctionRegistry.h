#pragma once

#include "device/catalogue/FuncCatalogue.h"
#include "device/functions/HeldModeEnd.h"

#include <QList>

#include <QMap>
#include <QObject>

#include <functional>

namespace ZKTW {
class IFunction;
}

// Which class each catalogue id creates. The registry is filled once, before the device plug-in
// starts, by the composition root (app/core/Composition.cpp), which calls each function family's
//
//     void registerFunctions(FunctionRegistry &registry);
//
// and that adds one creator per id it builds, e.g.
//
//     registry.addDeviceFunction(FuncName_Watch, [](int device, QObject *app) {
//         return new MonitorTableFunc(device, app); });
//
// Device functions are made by a device's FuncManager the first time they are opened; the
// project-level ones (ids 0-2) by the device plug-in once at start. An id without creator
// opens an empty dock. Which ids a device offers, and in which order, stays FuncManager's.
// Registration is explicit on purpose: a static library drops self-registering objects.
// Filled and read in the GUI thread.
class FunctionRegistry
{
public:
    using DeviceCreator = std::function<ZKTW::IFunction *(int deviceIndex, QObject *app)>;
    using ProjectCreator = std::function<ZKTW::IFunction *(QObject *app)>;

    // A second creator for an id replaces the first (and is logged).
    void addDeviceFunction(E_FuncName id, DeviceCreator creator);
    void addProjectFunction(E_FuncName id, ProjectCreator creator);

    bool hasDeviceFunction(E_FuncName id) const { return m_device.contains(id); }
    bool hasProjectFunction(E_FuncName id) const { return m_project.contains(id); }
    // A new function of that id, or null when no family builds it.
    ZKTW::IFunction *createDeviceFunction(E_FuncName id, int deviceIndex, QObject *app) const;
    ZKTW::IFunction *createProjectFunction(E_FuncName id, QObject *app) const;

    // The modes a family's windows put a drive in by themselves, with their end writes: a drive
    // that comes back during a stop phase holding one of them is taken out of it, whether or
    // not the window was opened in this project. A second entry for a mode and register
    // replaces the first.
    void addHeldMode(HeldModeEnd end);
    QList<HeldModeEnd> heldModes() const { return m_heldModes; }

private:
    QMap<int, DeviceCreator> m_device;
    QMap<int, ProjectCreator> m_project;
    QList<HeldModeEnd> m_heldModes;
};
