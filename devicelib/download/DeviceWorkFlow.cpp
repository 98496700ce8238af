#include "devicelib/download/DeviceWorkFlow.h"

#include "devicelib/download/BootLoaderCommands.h"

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

QString DeviceWorkFlow::checkAnswer(QList<uint8_t> answer)
{
    return bootCheckAnswer(answer);
}
