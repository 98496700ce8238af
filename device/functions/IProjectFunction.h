#pragma once

#include <QString>

// What the device plug-in tells a project-level function about the project: the real-time
// oscilloscope builds its device set from the online devices after a build, drops it at
// close, and sizes its docks for a drive's axis count. A project-level function implements it
// beside ZKTW::IFunction when it needs to know. GUI thread.
class IProjectFunction
{
public:
    virtual ~IProjectFunction() = default;
    // After a build; an error text, empty when done.
    virtual QString buildProject() = 0;
    virtual void clearProject() = 0;
    virtual void resizeDocks(int axisNum) = 0;
};
