#pragma once

#include "devicelib/records/StaticTable.h"

#include <QList>
#include <QString>

#include <cstdint>

// The boot loader's own frames: function code 0x50, a 16-bit sub-function code sent high byte
// first, and data bytes whose numbers are big-endian. Pure helpers, usable from any thread.

constexpr uint8_t BootFunctionCode = 0x50;
constexpr uint8_t BootErrorFunctionCode = 0xD0; // 0x50 with the exception bit

enum E_BootSubCode : uint16_t {
    BootSub_ReadID = 0,
    BootSub_ReadVersion = 1,
    BootSub_FlashCondition = 2,
    BootSub_JumpBoot = 3, // also "Begin": the same code once the drive is back
    BootSub_FlashErase = 4,
    BootSub_FlashWrite = 5,
    BootSub_FlashWriteEnd = 10,
    BootSub_Reboot = 12,
    BootSub_EEPROMRead = 14,
    BootSub_EEPROMWrite = 15,
    BootSub_EnterEscBridge = 22,
    BootSub_PreUpdateIIC = 23,
    BootSub_WriteXml = 24,
    BootSub_FinishUpdate = 25,
    BootSub_ExitEscBridge = 26,
};

// Result codes in byte 2 of an error answer (01 D0 <code> CRC).
enum E_BootResultCode : uint8_t {
    SUCESS_EXE = 0x00,
    ERR_Empty = 0x01,
    ERR_CMD = 0x11,
    ERR_ADR = 0x12,
    ERR_FLDEL = 0x13,
    ERR_LOCK = 0x14,
    ERR_SIZE = 0x22,
    ERR_FLWR = 0x23,
    ERR_DATA = 0x32,
    ERR_BRIDGE_SWITCH = 0x41,
    ERR_FLCHKSUM = 0x43,
};

// Result code -> the boot loader's own text, spacing included.
extern const StaticTable<int, QString> g_BootResultTexts;
// The text of a code, "Unknown Error" for a code not in the table.
QString bootResultText(int code);

// The two bytes the bridge steps send ("EnterEscBridgeIIC", "ExitEscBridgeIIC").
constexpr uint16_t g_EscBridgeCode = 0x5AA5;
QList<uint8_t> escBridgeCodeBytes();
// CRC-16/MODBUS of a blank (all-zero) 2048-byte EtherCAT image: the default pre-update list
// holds it until the update window puts in the chosen image's CRC.
constexpr uint16_t g_DefaultPreUpdateCrc = 0x9F41;
// 0x08, 0x00, CRC low byte, CRC high byte.
QList<uint8_t> preUpdateList(uint16_t crc);

// Appends zero bytes until the list holds offset + 2 (4) bytes, then stores the value at
// offset: low byte first (as in memory on this machine) when littleEndian is true, high byte
// first when false. Frames use false.
void listPutUInt16(QList<uint8_t> &bytes, const void *value, uint offset, bool littleEndian);
void listPutUInt32(QList<uint8_t> &bytes, const void *value, uint offset, bool littleEndian);

// Erase command data: erase size (4), sector size in kB (2), first address (4).
QList<uint8_t> bootEraseData(uint32_t eraseSize, uint16_t sectorSize, uint32_t beginAddr);
// Block header: four zero bytes, block length (2), address of the first byte (4). A write
// appends the block's bytes, a read sends the header alone.
QList<uint8_t> bootBlockHeader(uint16_t length, uint32_t address);

// Answer readers. An answer is the whole frame, CRC included; positions that lie in the CRC
// or beyond the answer count as absent.
// Code 3: both answer bytes 4 and 5 are 0x5C when the boot loader (not the application) answers.
bool bootAnswerFromBootLoader(const QList<uint8_t> &answer);
// Code 1: version words at bytes 6-7 and 8-9, high byte first; false when absent.
bool bootAnswerVersions(const QList<uint8_t> &answer, uint16_t &version1, uint16_t &version2);
// Block read of n bytes: exactly n + 16 bytes long; the data are bytes 14 .. size-3.
bool bootBlockReadData(const QList<uint8_t> &answer, uint n, QByteArray &data);
// Whether bootBlockReadData would take the answer, without copying its data.
bool bootBlockReadFits(const QList<uint8_t> &answer, uint n);

// Flow answer check, in order: fewer than 3 bytes, 85/34 refusal, not an error answer
// (accepted: empty text), error answer with its result code.
QString bootCheckAnswer(const QList<uint8_t> &answer);
