#pragma once

#include <QPointer>
#include <QThread>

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

private:
    QPointer<CommuNode> m_node;
    int m_axisCount;
    std::unique_ptr<QMutex> m_mutex;
    QTimer *m_timer;
};
