#include "devicelib/download/DeviceWorkFlow.h"

#include <QMutex>

DeviceWorkFlow::DeviceWorkFlow(CommuNode *node)
    : m_node(node), m_mutex(new QMutex)
{
}

DeviceWorkFlow::~DeviceWorkFlow()
{
    if (isRunning()) {
        quit();
        wait();
    }
}
