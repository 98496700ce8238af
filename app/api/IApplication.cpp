/*
 * Keeps one global application pointer, set by the latest constructor and cleared only by the
 * destructor of the object it names.
 */
#include "app/api/IApplication.h"

namespace ZKapi {

namespace {
IApplication *g_application = nullptr;
} // namespace

IApplication::IApplication(QObject *parent) : IObject(parent)
{
    g_application = this;
}

IApplication::~IApplication()
{
    if (g_application == this)
        g_application = nullptr;
}

IApplication *IApplication::instance()
{
    return g_application;
}

} // namespace ZKapi
