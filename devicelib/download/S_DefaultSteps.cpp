/*
 * Fills the table of boot-loader step templates. The constructor calls init, which sets the common
 * fields of each step through one helper and then the settings of the part that belongs to the
 * step's type. JumpBoot and Begin send the same sub-function; they differ in that JumpBoot expects
 * a reconnect and waits 5000 ms instead of 500.
 */
#include "devicelib/download/S_DefaultSteps.h"

#include "devicelib/download/BootLoaderCommands.h"

using namespace ZK_DLD;

namespace {

// One row of the step table; the boot/app/reconnect flags and the type follow.
void set(S_StepConfig &s, const char *name, uint16_t sub, const QList<uint8_t> &data, int frameLen, int waitMs,
         bool reconnect, bool inBoot, bool inApp, E_StepType type)
{
    s.stepName = QLatin1String(name);
    s.mainFunCode = BootFunctionCode;
    s.subFunCode = sub;
    s.dataList = data;
    s.maxDataFrameLen = frameLen;
    s.maxWaitTime = waitMs;
    s.isReconnect = reconnect;
    s.requireInBoot = inBoot;
    s.requireInApp = inApp;
    s.type = type;
}

} // namespace

S_DefaultSteps::S_DefaultSteps()
{
    init();
}

// Calling it again restores the fields written here but not the whole record: axis, fileData and
// the EEPROM start addresses keep what was put in them. In this scope FlashErase and FlashWrite
// name the members, so the step types of the same names need the ZK_DLD prefix.
void S_DefaultSteps::init()
{
    const QList<uint8_t> zero2{0x00, 0x00};
    // Entering and leaving the bridge send the same code bytes, so both steps share this list.
    const QList<uint8_t> bridge = escBridgeCodeBytes();
    set(ReadID, "ReadID", BootSub_ReadID, zero2, 256, 500, false, true, false, WriteMemobusReg);
    set(ReadVersion, "ReadVersion", BootSub_ReadVersion, zero2, 256, 500, false, true, false, WriteMemobusReg);
    set(FlashCondition, "FlashCondition", BootSub_FlashCondition, zero2, 256, 500, false, true, false,
        WriteMemobusReg);
    set(JumpBoot, "JumpBoot", BootSub_JumpBoot, zero2, 256, 5000, true, true, false, WriteMemobusReg);
    set(Begin, "Begin", BootSub_JumpBoot, zero2, 256, 500, false, true, false, WriteMemobusReg);
    set(FlashErase, "FlashErase", BootSub_FlashErase, {}, 256, 5000, false, true, false, ZK_DLD::FlashErase);
    FlashErase.flashErase.sectorSize = 64;
    FlashErase.flashErase.beginAddr = 1;
    FlashErase.flashErase.eraseSize = 0x8000;
    set(FlashWrite, "FlashWrite", BootSub_FlashWrite, {}, 2816, 500, false, true, false, ZK_DLD::FlashWrite);
    // Clears the address and path of an earlier flow when init runs again.
    FlashWrite.flashWrite.beginAddr = 0;
    FlashWrite.flashWrite.filePath.clear();
    set(FlashWriteEnd, "FlashWriteEnd", BootSub_FlashWriteEnd, zero2, 256, 500, false, true, false, WriteMemobusReg);
    set(Reboot, "Reboot", BootSub_Reboot, zero2, 256, 5000, true, false, true, WriteMemobusReg);
    set(EEPROMWrite_prm, "EEPROMWrite_prm", BootSub_EEPROMWrite, zero2, 1024, 1000, false, true, false, WriteEEPROM);
    EEPROMWrite_prm.writeEEPROM.fileType = Prm;
    set(EEPROMWrite_ini, "EEPROMWrite_ini", BootSub_EEPROMWrite, zero2, 448, 500, false, true, false, WriteEEPROM);
    // The helper leaves the file type alone, and without this line the step would keep the
    // record's default, Prm.
    EEPROMWrite_ini.writeEEPROM.fileType = Ini;
    set(EEPROMWrite_xml, "EEPROMWrite_xml", BootSub_EEPROMWrite, zero2, 448, 500, false, true, false, WriteEEPROM);
    EEPROMWrite_xml.writeEEPROM.fileType = Xml;
    set(EEPROMRead_ini, "EEPROMRead_ini", BootSub_EEPROMRead, zero2, 448, 500, false, true, false, ReadEEPROM);
    EEPROMRead_ini.readEEPROM.readLen = 0;
    EEPROMRead_ini.readEEPROM.fileType = Ini;
    set(EnterEscBridgeIIC, "EnterEscBridgeIIC", BootSub_EnterEscBridge, bridge, 256, 5000, false, true, false,
        WriteMemobusReg);
    set(PreUpdateIIC, "PreUpdateIIC", BootSub_PreUpdateIIC, preUpdateList(g_DefaultPreUpdateCrc), 256, 5000, false,
        true, false, WriteMemobusReg);
    set(WriteXml, "WriteXml", BootSub_WriteXml, zero2, 496, 5000, false, true, false, WriteEEPROM);
    // This step has its own sub-function but is of type WriteEEPROM, so its settings go in the
    // writeEEPROM part.
    WriteXml.writeEEPROM.fileType = Xml;
    set(FinishUpdate, "FinishUpdate", BootSub_FinishUpdate, {0x00}, 256, 5000, false, true, false, WriteMemobusReg);
    set(ExitEscBridgeIIC, "ExitEscBridgeIIC", BootSub_ExitEscBridge, bridge, 496, 5000, false, true, false,
        WriteMemobusReg);
}

QList<S_StepConfig> S_DefaultSteps::all() const
{
    // Returns copies, so a later change to a member does not reach a list already taken. A new
    // step has to be added here by hand.
    return {ReadID,          ReadVersion,     FlashCondition,  JumpBoot,          Begin,
            FlashErase,      FlashWrite,      FlashWriteEnd,   Reboot,            EEPROMWrite_prm,
            EEPROMWrite_ini, EEPROMWrite_xml, EEPROMRead_ini,  EnterEscBridgeIIC, PreUpdateIIC,
            WriteXml,        FinishUpdate,    ExitEscBridgeIIC};
}
