#pragma once

#include <QList>
#include <QThread>

#include <cstdint>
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

    // Answer check of the boot loader's frames: empty when accepted, else the text the flow
    // reports ("Frame Length Error! Length: 0", "Error: 0x85 0x34", "Error Code: 0x22 Name:...").
    static QString checkAnswer(QList<uint8_t> answer);

private:
    CommuNode *m_node;
    std::unique_ptr<QMutex> m_mutex;
    QList<int> m_steps;
};
