#pragma once

#include "platform/serializer/XmlRecord.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>

// Download step records: value types (Qt gadgets, not QObjects) copied whole into a flow and
// handed to the flow thread. Each field is an XML element property (see XmlRecord); the bytes
// a step sends or received (fileData) are not.
namespace ZK_DLD {

enum E_StepType : int32_t {
    WriteMemobusReg = 0, // one command frame of mainFunCode, subFunCode and dataList
    FlashErase = 1,
    FlashWrite = 2,
    WriteEEPROM = 3,
    ReadEEPROM = 4,
};

enum E_FileType : int32_t {
    Prm = 0, // servo parameter image
    Ini = 1, // motor parameter file
    Xml = 2, // EtherCAT parameter image
    Bin = 3,
    Txt = 4,
};

class S_StepKvx_FlashErase : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_FIELD(int, sectorSize, 64) // kB
    ZK_XML_FIELD(uint32_t, beginAddr, 0)
    ZK_XML_FIELD(uint32_t, eraseSize, 0)
public:
    bool operator==(const S_StepKvx_FlashErase &o) const;
};

class S_StepConfig_FlashWrite : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_FIELD(uint32_t, beginAddr, 0)
    ZK_XML_FIELD(QString, filePath, QString())
public:
    bool operator==(const S_StepConfig_FlashWrite &o) const;
};

class S_StepConfig_WriteEEPROM : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_FIELD(uint32_t, beginAddr, 0)
    ZK_XML_FIELD(ZK_DLD::E_FileType, fileType, Prm)
    ZK_XML_FIELD(QString, filePath, QString())
public:
    bool operator==(const S_StepConfig_WriteEEPROM &o) const;
};

class S_StepConfig_ReadEEPROM : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_FIELD(uint32_t, beginAddr, 0)
    ZK_XML_FIELD(uint32_t, readLen, 0)
    ZK_XML_FIELD(ZK_DLD::E_FileType, fileType, Prm)
    ZK_XML_FIELD(QString, filePath, QString())
public:
    bool operator==(const S_StepConfig_ReadEEPROM &o) const;
};

// Declared with the other parts; a command step needs no settings of its own.
class S_StepConfig_WriteMemobusReg : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
};

// One download step.
class S_StepConfig : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_FIELD(QString, stepName, QStringLiteral("default"))
    ZK_XML_FIELD(uint8_t, mainFunCode, 0)
    ZK_XML_FIELD(uint16_t, subFunCode, 0)
    ZK_XML_BYTES(dataList)
    ZK_XML_FIELD(int, maxDataFrameLen, 256) // bytes of data per frame
    ZK_XML_FIELD(int, maxWaitTime, 500)     // ms per answer
    ZK_XML_FIELD(bool, isReconnect, false)  // the drive restarts after the step
    ZK_XML_FIELD(bool, requireInBoot, true)
    ZK_XML_FIELD(bool, requireInApp, false)
    ZK_XML_FIELD(ZK_DLD::E_StepType, type, WriteMemobusReg)
    ZK_XML_PART(ZK_DLD::S_StepKvx_FlashErase, flashErase)
    ZK_XML_PART(ZK_DLD::S_StepConfig_FlashWrite, flashWrite)
    ZK_XML_PART(ZK_DLD::S_StepConfig_WriteEEPROM, writeEEPROM)
    ZK_XML_PART(ZK_DLD::S_StepConfig_ReadEEPROM, readEEPROM)
    ZK_XML_FIELD(int, axis, 0)
public:
    // Bytes a write step sends, or the bytes a read step received.
    QByteArray fileData;

    bool operator==(const S_StepConfig &o) const;
};

// Process configuration records; declared for the configuration files, constructed nowhere yet.
class ServoInfoConfig : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_STRINGS(idOptionList_1)
    ZK_XML_STRINGS(idOptionList_2)
    ZK_XML_STRINGS(idOptionList_3)
    ZK_XML_STRINGS(idOptionList_4)
    ZK_XML_STRINGS(idOptionList_5)
    ZK_XML_STRINGS(idOptionList_6)
    ZK_XML_STRINGS(idOptionList_7)
    ZK_XML_STRINGS(idOptionList_8)
    ZK_XML_STRINGS(idOptionList_9)
    ZK_XML_FIELD(uint32_t, eepromSize, 0)
    ZK_XML_FIELD(uint32_t, bootStartAddr, 0)
    ZK_XML_FIELD(uint32_t, bootSize, 0)
    ZK_XML_FIELD(uint32_t, core1StartAddr, 0)
    ZK_XML_FIELD(uint32_t, core1Size, 0)
    ZK_XML_FIELD(uint32_t, core2StartAddr, 0)
    ZK_XML_FIELD(uint32_t, core2Size, 0)
};

class FileMapConfig : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_FIELD(QString, name, QString())
    ZK_XML_BOOLMAP(idOptionSwitch)
    ZK_XML_FIELD(QString, relativePath, QString())
    ZK_XML_FIELD(QString, filePrefix, QString())
    ZK_XML_FIELD(QString, fileSuffix, QString())
    ZK_XML_FIELD(QString, fileType, QString()) // text, not E_FileType
};

class S_FileMapConfig : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_FIELD(QString, regular, QString())
    ZK_XML_FIELD(QString, core1Path, QString())
    ZK_XML_FIELD(QString, core2Path, QString())
    ZK_XML_FIELD(QString, xmlPath, QString())
    ZK_XML_FIELD(QString, userPath, QString())
    ZK_XML_STRINGS(prmPathList)
    ZK_XML_STRINGS(iniPathList)
};

class ProcessConfig : public XmlRecord
{
    Q_GADGET
    ZK_XML_RECORD
    ZK_XML_FIELD(QString, name, QString())
    ZK_XML_FIELD(bool, isQRScanner, false)
public:
    // Deliberately not a property: a password is never written to XML or a log.
    QString password;
};

// Watches the process configuration's file map; nothing rescans yet.
class FileMatch : public QObject
{
    Q_OBJECT
public slots:
    void slot_rescanFileMap() {}
};

// Registers the enums and the step record with Qt's meta-type system (queued signals,
// QVariant); safe to call more than once.
void registerMetaTypes();

} // namespace ZK_DLD

Q_DECLARE_METATYPE(ZK_DLD::E_StepType)
Q_DECLARE_METATYPE(ZK_DLD::E_FileType)
Q_DECLARE_METATYPE(ZK_DLD::S_StepConfig)
