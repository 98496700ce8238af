#pragma once

#include "tests/support/SimBehaviour.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>

#include <memory>
#include <mutex>

class SimDrive;
class SimDriveBus;

// Flash addresses the simulated boot loader accepts by default: a core 1 range (the one the
// fixture core 1 headers name) and the fixed core 2 range.
constexpr quint32 SimCore1FlashAddr = 0x98000000;
constexpr quint32 SimCore1FlashLength = 0x100000;
constexpr int SimEepromSize = 0x8000;

// The drive's boot loader and the application's share of function 0x50, answering real
// frames. In application mode only codes 0, 1, 3, 12 and the EEPROM read 14 are answered, every
// other code gets the application's refusal 01 85 34; code 3 restarts the drive into its boot loader
// (it drops off the bus and comes back in boot mode). In boot mode every code is served on a
// flash map, an EEPROM and the EtherCAT controller's 2048-byte image behind the IIC bridge;
// refusals are 01 D0 <code> (5 bytes with the CRC). Code 12 restarts into the application.
//
// Runs in the driver's thread with the drive locked; tests configure and inspect it from any
// thread. Restarts are carried out by a timer thread of its own.
class SimBootLoader : public SimBehaviour
{
public:
    static std::shared_ptr<SimBootLoader> install(const std::shared_ptr<SimDrive> &drive,
                                                  const std::shared_ptr<SimDriveBus> &bus);
    ~SimBootLoader() override;

    // Memory.
    void setFlashRegions(const QList<QPair<quint32, quint32>> &regions); // (start, length); contents 0x00
    QByteArray flash(quint32 address, int length) const;
    QByteArray eeprom(quint32 address, int length) const;
    void setEeprom(quint32 address, const QByteArray &bytes);
    QByteArray escImage() const;
    bool inBridge() const;
    void setVersions(quint16 version1, quint16 version2);

    // Restart timing: how long after the restarting answer has left the drive it drops off, and
    // how long it stays away.
    void setRestartDelays(int dropOffMs, int comeBackMs);

    // Knobs.
    void setJumpSwitchesIdentityOnly(bool on); // code 3 in the application: only the identity turns to boot
    void setNeverDropOff(bool on);            // restarting codes are answered, nothing restarts
    void setNeverReturn(bool on);             // the drive drops off and stays away
    void setRebootStaysInBoot(bool on);       // code 12 comes back in boot mode
    void setBeginAnsweredByApplication(bool on); // code 3 in boot mode answered without 5C 5C
    void setTruncatedBlockRead(bool on);      // code 14 answers one data byte short
    void setShortVersionAnswer(bool on);      // code 1 answers 01 50 00 01 alone (6 bytes with the CRC)
    // The next `times` answers to `sub` are the error answer with `code`.
    void injectResult(quint16 sub, quint8 code, int times = 1);
    // The next EEPROM write covering `address` stores that byte inverted.
    void flipEepromWriteAt(quint32 address);
    // Counting block frames (codes 5, 14, 15, 24) from now, the k-th (1-based) gets no answer.
    void dropAnswerAtBlock(int k);
    // The k-th block frame from now: no answer, the power fails (the drive drops off) and it
    // comes back in boot mode after comeBackMs (-1: never).
    void loseLinkAtBlock(int k, int comeBackMs);
    void setEraseTimeMs(int ms);
    void setFlashTimePerBlockUs(int us);

    int blockFrames() const; // block frames served since install
    int restarts() const;    // drop-offs and identity switches carried out

    bool handleRequest(SimDrive &drive, const SimRequest &req, QByteArray &answer) override;

private:
    class Scheduler;
    enum class Restart { ToBoot, ToApplication, PowerLoss };

    SimBootLoader(const std::shared_ptr<SimDrive> &drive, const std::shared_ptr<SimDriveBus> &bus);
    QByteArray serveBoot(SimDrive &drive, quint16 sub, const QByteArray &data);
    QByteArray serveApplication(SimDrive &drive, quint16 sub, const QByteArray &data);
    QByteArray eraseFlash(SimDrive &drive, const QByteArray &data);
    QByteArray writeFlash(SimDrive &drive, const QByteArray &data);
    QByteArray readEeprom(const QByteArray &data);
    QByteArray writeEeprom(const QByteArray &data);
    QByteArray bridgeCommand(quint16 sub, const QByteArray &data);
    // The region holding [address, address + length), or end().
    QMap<quint32, QByteArray>::iterator regionFor(quint32 address, quint64 length);
    // Called with m_lock held; the work runs on the scheduler once the answer has left.
    void restart(SimDrive &drive, Restart kind);

    // Weak both: the bus holds the drive, the drive holds its behaviours.
    std::weak_ptr<SimDrive> m_drive;
    std::weak_ptr<SimDriveBus> m_bus;
    std::shared_ptr<Scheduler> m_scheduler; // shared: pending departures hold it weakly

    mutable std::mutex m_lock;
    QMap<quint32, QByteArray> m_flash; // start -> contents
    QByteArray m_eeprom;
    QByteArray m_esc;
    QByteArray m_escStaged;
    int m_escStagedEnd = 0;
    quint16 m_escExpectedCrc = 0;
    bool m_bridge = false;
    quint16 m_version1 = 0x0102;
    quint16 m_version2 = 0x0304;
    int m_dropOffMs = 30;
    int m_comeBackMs = 150;
    bool m_identityOnly = false;
    bool m_neverDropOff = false;
    bool m_neverReturn = false;
    bool m_rebootStaysInBoot = false;
    bool m_beginByApplication = false;
    bool m_truncatedRead = false;
    bool m_shortVersion = false;
    QMap<quint16, QPair<quint8, int>> m_injected; // sub -> (code, times)
    qint64 m_flipAddress = -1;
    int m_blocks = 0;
    int m_dropAtBlock = -1;
    int m_loseAtBlock = -1;
    int m_loseComeBackMs = -1;
    int m_eraseTimeMs = 0;
    int m_flashTimePerBlockUs = 0;
    int m_restarts = 0;
};
