#include "devicelib/download/UpgradeNode.h"

#include "devicelib/download/BootLoaderCommands.h"

#include <QDebug>
#include <QStringList>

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

bool UpgradeNode::isAnswerOk(QList<uint8_t> answer)
{
    if (bootCheckAnswer(answer).isEmpty())
        return true;
    // Only an error answer carries a result code worth logging.
    if (answer.size() >= 3 && answer.at(1) == BootErrorFunctionCode)
        qDebug() << "UpgradeNode::isAnswerOk"
                 << "Error Code" << QStringLiteral("0x%1").arg(QString::number(answer.at(2), 16).toUpper());
    return false;
}

void UpgradeNode::logAnswer(QList<uint8_t> answer)
{
    QStringList texts;
    texts.reserve(answer.size());
    for (uint8_t b : qAsConst(answer))
        texts.append(QStringLiteral("0x%1").arg(QString::number(b, 16).toUpper()));
    qDebug() << "UpgradeNode::logAnswer" << texts;
}
