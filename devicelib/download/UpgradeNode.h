#pragma once

#include <QPointer>
#include <QThread>

#include <cstdint>
#include <memory>

class CommuNode;
class QMutex;
class QTimer;

// The per-drive firmware upgrade thread. Constructing it starts nothing.
class UpgradeNode : public QThread
{
    Q_OBJECT
public:
    UpgradeNode(QPointer<CommuNode> node, int axisCount);
    ~UpgradeNode() override;

    QPointer<CommuNode> getCommuNode() const { return m_node; }
    int getAxisCount() const { return m_axisCount; }

    // Answer check of the motor data jobs: the flow's check as a yes or no; an error answer
    // logs its result code.
    static bool isAnswerOk(QList<uint8_t> answer);
    // The answer bytes to the debug log as "0x%1" texts.
    static void logAnswer(QList<uint8_t> answer);

private:
    QPointer<CommuNode> m_node;
    int m_axisCount;
    std::unique_ptr<QMutex> m_mutex;
    QTimer *m_timer;
};
