#pragma once

#include "devicelib/download/StepConfig.h"

#include <QList>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

class CommuNode;
class QMutex;

// The per-drive download-flow thread: runs one list of boot-loader steps (setSteps, then
// QThread::start) on its own thread, sending every frame through the node's waiting call,
// waiting for the drive to drop off and come back after a restarting step (whose lost answer
// leaves the judgement to that wait: the drive may go before its answer is out), and reporting each
// stage as a line of text (signal_flowState, emitted on the flow thread). The step list is
// guarded by a mutex held for a whole run. Created in the node's constructor without parent;
// the node interrupts and waits for a running flow before its CommuNode goes.
class DeviceWorkFlow : public QThread
{
    Q_OBJECT
public:
    explicit DeviceWorkFlow(CommuNode *node);
    ~DeviceWorkFlow() override;

    CommuNode *getCommuNode() const { return m_node; }

    // Stores the flow for the next start; false (nothing stored) while a flow runs.
    bool setSteps(QList<ZK_DLD::S_StepConfig> steps);
    // The stored list as the last run left it (bytes read stay in their steps). Waits for a
    // running flow.
    QList<ZK_DLD::S_StepConfig> getSteps() const;
    int stepCount() const;

    // How long the restart wait lets the drive take to drop off and to come back, and the
    // pause between two looks at the link (ms). Defaults 5000, 10000 and 500.
    void setRestartWaits(int dropOffMs, int comeBackMs, int pollMs);

    // Answer check of the boot loader's frames: empty when accepted, else the text the flow
    // reports ("Frame Length Error! Length: 0", "Error: 0x85 0x34", "Error Code: 0x22 Name:...").
    static QString checkAnswer(QList<uint8_t> answer);
    // Why a step cannot run as given (frame length, write outside its erase), empty when it
    // can. `erase` is the last FlashErase step before it, or null.
    static QString checkStep(const ZK_DLD::S_StepConfig &step, const ZK_DLD::S_StepConfig *erase);

signals:
    void signal_flowState(QString text, bool isSuccess = true);

protected:
    void run() override;

private:
    bool runStepCommand(ZK_DLD::S_StepConfig *step);
    bool runStepFlashErase(ZK_DLD::S_StepConfig *step);
    bool runStepFlashWrite(ZK_DLD::S_StepConfig *step);
    bool runStepWriteEEPROM(ZK_DLD::S_StepConfig *step);
    bool runStepReadEEPROM(ZK_DLD::S_StepConfig *step);

    bool checkList(const QList<ZK_DLD::S_StepConfig> &steps);
    QList<uint8_t> send(const ZK_DLD::S_StepConfig &step, const QList<uint8_t> &data);
    // One frame; after a lost answer the next frame's wait also covers the link's pause for a
    // late answer.
    QList<uint8_t> sendFrame(uint8_t mainFunCode, uint16_t subFunCode, const QList<uint8_t> &data, int waitMs);
    // A frame that changes nothing on the drive (a read, an identity or condition query, the
    // boot loader's begin), sent once more when its answer did not come.
    QList<uint8_t> sendAsking(uint8_t mainFunCode, uint16_t subFunCode, const QList<uint8_t> &data, int waitMs);
    // Reports an answer's error text; true when the answer is accepted.
    bool accept(const QList<uint8_t> &answer);
    bool writeBlocks(ZK_DLD::S_StepConfig *step, uint32_t baseAddr);
    bool verifyEeprom(ZK_DLD::S_StepConfig *step);
    bool saveReadBytes(const ZK_DLD::S_StepConfig &step);
    // After a restarting step that succeeded (or whose answer was lost): false when the drive
    // did not drop off (since `dropsBefore`) or come back as the step needs (the reason is
    // reported). A restart into the application the drive did not take is sent once more.
    bool waitRestart(const ZK_DLD::S_StepConfig &step, int dropsBefore);
    bool pause(int ms) const; // false when interrupted
    int linkState();
    void report(const ZK_DLD::S_StepConfig &step, const QString &tail, bool ok);

    CommuNode *m_node;
    std::unique_ptr<QMutex> m_mutex;
    QList<ZK_DLD::S_StepConfig> m_steps;
    std::atomic<int> m_dropOffMs{5000};
    std::atomic<int> m_comeBackMs{10000};
    std::atomic<int> m_pollMs{500};
    // Drop-offs seen on the link (state 0 announced), counted in whatever thread announces it.
    std::atomic<int> m_drops{0};
    // The last frame's answer did not come (flow thread only).
    bool m_lastAnswerLost = false;
    // A block of the EEPROM write that runs went unanswered: only its read-back can tell
    // whether the drive stored it (flow thread only).
    bool m_unsettledWrites = false;
};
