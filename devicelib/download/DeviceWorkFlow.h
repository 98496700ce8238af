#pragma once

#include <QList>
#include <QThread>

#include <memory>

class CommuNode;
class QMutex;

// The per-drive download-flow thread. Constructing it starts nothing.
class DeviceWorkFlow : public QThread
{
    Q_OBJECT
public:
    explicit DeviceWorkFlow(CommuNode *node);
    ~DeviceWorkFlow() override;

    CommuNode *getCommuNode() const { return m_node; }
    int stepCount() const { return m_steps.size(); }

private:
    CommuNode *m_node;
    std::unique_ptr<QMutex> m_mutex;
    QList<int> m_steps;
};
