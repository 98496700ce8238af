#include "devicelib/download/UpgradeNode.h"

#include <QMutex>
#include <QTimer>

UpgradeNode::UpgradeNode(QPointer<CommuNode> node, int axisCount)
    : m_node(node), m_axisCount(axisCount), m_mutex(new QMutex), m_timer(new QTimer(this))
{
}

UpgradeNode::~UpgradeNode()
{
    if (isRunning()) {
        quit();
        wait();
    }
}
