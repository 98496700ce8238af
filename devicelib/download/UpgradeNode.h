#pragma once

#include "devicelib/download/MotorParamFile.h"
#include "devicelib/records/StaticTable.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

class CommuNode;
class QElapsedTimer;
class QMutex;

// Numbered stages of a motor data transfer, reported by UpgradeNode::signal_upgradeState.
enum DLDState {
    DLDState_ReadID = 0,
    DLDState_ReadVersion = 1,
    DLDState_JumpBoot = 2,
    DLDState_Begin = 3,
    DLDState_FlashCondition = 4,
    DLDState_FlashErase = 5,
    DLDState_FlashWrite = 6,
    DLDState_FlashWriteEnd = 7,
    DLDState_EEPROMWrite = 8,
    DLDState_EEPROMRead = 9,
    DLDState_WriteMotorParam = 10,
    DLDState_ReadMotorParam = 11,
    DLDState_Reboot = 12,
    DLDState_Finished = 13,
};

// State -> its text, kept in the source language whatever translator is loaded later.
extern const StaticTable<int, QString> g_DLDStateNames;

// The per-drive motor data transfer thread: fixed boot-loader jobs (write one motor image to
// chosen axes, read one axis's image, read the parameter EEPROM, restart the drive), each a
// sequence of DLDStates run on this thread through the node's waiting calls and reported by
// signal_upgradeState (emitted on this thread, so receivers in the GUI thread get it queued).
//
// One job at a time: a request while a job runs, or while the node's download flow runs, is
// refused and stores nothing. The mutex guards the members only; it is never held across a
// drive call, so the getters answer at once from any thread.
//
// Only a job that sent the drive towards its boot loader restarts it: one that fails after its
// jump frame brings the drive back into its application itself (restarts retried until the
// drive is online or the restart bound passes), and says where it left the drive
// (driveAfterJob). A job that never jumped (the motor data read) leaves the drive alone.
//
// Created in the node's constructor without parent; the node interrupts and waits for a
// running job before its CommuNode goes.
class UpgradeNode : public QThread
{
    Q_OBJECT
public:
    enum RunType { Run_None = 0, Run_WriteMotor = 1, Run_ReadMotor = 3, Run_ReadEEPROM = 4, Run_Reboot = 5 };
    // Where the last job left the drive.
    enum DriveAfterJob {
        Drive_Untouched = 0,    // never left its application (a read, or no job yet)
        Drive_Application = 1,  // restarted, and online in its application again
        Drive_BootLoader = 2,   // still answering as its boot loader
        Drive_Away = 3,         // not back on the link within the job's bound
    };

    UpgradeNode(QPointer<CommuNode> node, int axisCount);
    ~UpgradeNode() override;

    QPointer<CommuNode> getCommuNode() const { return m_node; }
    int getAxisCount() const { return m_axisCount; }

    // Job requests: true when the job was taken and the thread started.
    // Writes the record's image (packed by the caller) to every axis of its axisMask bits 0-3.
    bool writeMotorParam(S_MotorParamFile file);
    // Reads one axis's image (axis clamped to 0..3).
    bool readMotorParam(int axis);
    // Reads the EEPROM parameter area (16384 bytes from 0).
    bool readEEPROM();
    // Restarts the drive and waits until it is online again.
    bool rebootDevice();

    int getRunType() const;
    int getCurrentState() const;
    // Set when a job ends: whether it succeeded, and where it left the drive.
    bool lastJobSucceeded() const;
    DriveAfterJob driveAfterJob() const;
    // The last job's motor data write got no answer, nor did its read-back: whether the drive
    // stored the image is not known.
    bool lastWriteUnknown() const;
    QByteArray getMotorParamData() const;
    QByteArray getEEPROMData() const;

    // True from an accepted request until its job has ended.
    bool isBusy() const;
    // The node's download flow: no job starts while it runs.
    void setDownloadFlow(QPointer<QThread> flow);
    QPointer<QThread> downloadFlow() const;

    // The restart state's waits: for the drive to drop off the link and to come back online
    // (ms; defaults 5000 and 10000), and the pause between two looks at the link (30). Set
    // while idle. The jump to the boot loader waits through CommuNode::rebootBlock.
    void setRestartWaits(int dropOffMs, int comeBackMs, int pollMs = 30);
    // How long a job goes on restarting a drive that did not come back into its application
    // (ms, default 30000). Set while idle.
    void setRestartBound(int ms);
    // How long a boot-loader command (jump, identity, version) waits for its answer (ms;
    // default 500). Set while idle.
    void setCommandWait(uint16_t ms);

    // Answer check of the motor data jobs: the flow's check as a yes or no; an error answer
    // logs its result code.
    static bool isAnswerOk(QList<uint8_t> answer);
    // The answer bytes to the debug log as "0x%1" texts.
    static void logAnswer(QList<uint8_t> answer);

signals:
    void signal_upgradeState(int state, bool isError, int percent);

protected:
    void run() override;

private:
    bool request(int runType, const S_MotorParamFile *file, int axis);
    bool runState(int state);
    bool stateReadId();
    bool stateReadVersion();
    bool stateJumpBoot();
    bool stateBegin();
    bool stateReadEeprom();
    bool stateWriteMotor();
    bool stateReadMotor();
    bool stateReboot();
    // Restarts the drive until it is online in its application, within the restart bound: a
    // restart frame whenever it answers as its boot loader (or, with `mustRestart`, at once,
    // and until it has dropped off at least once), then the wait for it to drop off and come
    // back. Reports (12, false, 0) at its first restart frame.
    bool restartIntoApplication(bool mustRestart);
    enum class Back { Online, BootLoader, NotDropped, NotBack };
    // Waits until the drive has dropped off (or had since `dropsBefore`) and is back: online,
    // or answering as its boot loader again.
    Back waitRestart(int dropsBefore);
    // Waits until the link answers (online or boot loader) or the bound's time has passed;
    // the link state then.
    int waitAnswering(const QElapsedTimer &bound, int boundMs);

    QList<uint8_t> send(uint16_t sub, const QList<uint8_t> &data, uint16_t waitMs);
    void report(int state, bool isError, int percent);
    void setCurrentState(int state);

    QPointer<CommuNode> m_node;
    int m_axisCount;
    std::unique_ptr<QMutex> m_mutex;
    // Guarded by m_mutex:
    int m_runType = Run_None;
    int m_currentState = DLDState_ReadID;
    S_MotorParamFile m_motorFile;
    QByteArray m_eepromData;
    QByteArray m_motorData;
    bool m_busy = false;
    QPointer<QThread> m_flow;
    bool m_lastSucceeded = false;
    DriveAfterJob m_driveAfter = Drive_Untouched;
    bool m_writeUnknown = false;

    const uint32_t m_eepromStart = 0;
    const uint32_t m_eepromLength = 0x4000;
    int m_dropOffMs = 5000;
    int m_comeBackMs = 10000;
    int m_pollMs = 30;
    int m_restartBoundMs = 30000;
    // The running job sent a jump or restart frame (job thread only).
    bool m_sentAway = false;
    // The last command's answer did not come (job thread only).
    bool m_lastAnswerLost = false;
    std::atomic<uint16_t> m_commandWaitMs{500};
    // Drop-offs seen on the link (state 0 announced), counted in whatever thread announces it.
    std::atomic<int> m_drops{0};
};
