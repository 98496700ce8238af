/*
 * Keeps creators by catalogue id in two separate maps, one for device functions and one for
 * project functions, so the same id may sit in both without clashing. Creating looks the id up and
 * calls what was stored, while held modes are kept in a list in the order they were added.
 */
#include "device/functions/FunctionRegistry.h"

#include <QDebug>

void FunctionRegistry::addDeviceFunction(E_FuncName id, DeviceCreator creator)
{
    if (m_device.contains(id))
        qDebug() << "FunctionRegistry::addDeviceFunction" << "replaced" << int(id);
    m_device.insert(id, std::move(creator));
}

void FunctionRegistry::addProjectFunction(E_FuncName id, ProjectCreator creator)
{
    if (m_project.contains(id))
        qDebug() << "FunctionRegistry::addProjectFunction" << "replaced" << int(id);
    m_project.insert(id, std::move(creator));
}

ZKTW::IFunction *FunctionRegistry::createDeviceFunction(E_FuncName id, int deviceIndex, QObject *app) const
{
    const auto it = m_device.constFind(id);
    // Calling an empty std::function would throw, so one stored under the id counts as an unknown
    // id.
    return it != m_device.cend() && *it ? (*it)(deviceIndex, app) : nullptr;
}

ZKTW::IFunction *FunctionRegistry::createProjectFunction(E_FuncName id, QObject *app) const
{
    const auto it = m_project.constFind(id);
    return it != m_project.cend() && *it ? (*it)(app) : nullptr;
}

void FunctionRegistry::addHeldMode(HeldModeEnd end)
{
    // Mode and modeIndex together are the key: the same mode under registers 0 and 4 makes two
    // entries.
    for (HeldModeEnd &known : m_heldModes) {
        if (known.mode == end.mode && known.modeIndex == end.modeIndex) {
            qDebug() << "FunctionRegistry::addHeldMode" << "replaced" << QString::number(end.mode, 16);
            known = std::move(end);
            return;
        }
    }
    m_heldModes.append(std::move(end));
}
