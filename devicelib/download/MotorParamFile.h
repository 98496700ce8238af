#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// One axis's motor and encoder data: the 160-byte EEPROM image and its members. The image
// holds 16-bit values little-endian (at odd offsets too) and Latin-1 texts padded with zeros;
// byte 159 makes the sum of all bytes 0 modulo 256. A value type; the conversions below are
// pure functions, usable from any thread.
struct S_MotorParamFile
{
    QByteArray image;
    uint8_t axisMask = 0;  // bit k: axis k receives the image on a write
    uint8_t axisIndex = 0; // axis the image was read from or goes to

    QString encoderName;       // [0-13]
    uint16_t encoderDate = 0;  // [14-15] high byte and low byte, shown "hi-lo"
    QString encoderSerial;     // [16-29]
    uint16_t value30 = 0;      // [30-31]
    QString motorName;         // [32-45]
    QString text152;           // [152-158]
    uint16_t motorDate = 0;    // [46-47]
    QString motorSerial;       // [48-61]
    uint16_t value62 = 0;      // [62-63]
    uint8_t value64 = 0;       // [64]
    uint8_t value67 = 0;       // [67]
    uint8_t value71 = 0;       // [71]
    uint16_t resolutionAndPoint = 0; // [74] encoder resolution (bits) | [75] decimal point << 8
    uint16_t multiTurnLimit = 0;     // [78-79]
    uint32_t value76 = 0;            // [76-79]
    uint8_t value79 = 0;             // [79]
    uint16_t value80 = 0;            // [80-81]
    uint8_t encoderVersion = 0;      // [95]
    uint16_t ratedPower = 0;         // [96-97] W
    uint8_t value99 = 0;             // [99]
    uint8_t poleCount = 0;           // [98] twice the pole pairs
    uint16_t ratedTorque = 0;        // [100-101] 0.01 N·m
    uint8_t value102 = 0;            // [102]
    uint8_t value118 = 0;            // [118]
    uint16_t maxTorque = 0;          // [105-106] % of rated
    uint16_t ratedCurrent = 0;       // [107-108] peak, 0.1 A
    uint16_t maxCurrent = 0;         // [109-110] peak, 0.1 A
    uint16_t voltageConstant = 0;    // [111-112] 0.1 mV/min⁻¹
    uint16_t ratedMaxSpeed = 0;      // [113] rated | [114] maximum << 8, 100 min⁻¹
    uint8_t overspeedLevel = 0;      // [115] %
    uint16_t inertia = 0;            // [116-117] 0.01 × 10⁻⁴ kg·m²
    uint16_t phaseResistance = 0;    // [119-120] mΩ
    uint16_t phaseInductance = 0;    // [121-122] 0.01 mH
    uint16_t overloadBaseCurrent = 0; // [125] %, one byte held in 16 bits
    uint16_t overloadMidCurrent = 0;  // [126-127] %
    uint16_t overloadMidTime = 0;     // [128] 0.1 s, one byte held in 16 bits
    uint16_t overloadMaxCurrent = 0;  // [130-131] %
    uint16_t overloadMaxTime = 0;     // [129] 0.1 s, one byte held in 16 bits
    uint16_t motorCharacteristics = 0; // [132-133]
    uint8_t phaseCompensation = 0;     // [138] degrees
    uint16_t offsetAngle = 0;          // degrees: twice [139], 0 for stored 180 and above
    uint16_t ratedVoltage = 0;         // [140-141] V
    uint16_t polePitch = 0;            // [142-143] 0.1 mm
    uint16_t dInductance = 0;          // [144-145] 0.01 mH
    uint16_t qInductance = 0;          // [146-147] 0.01 mH
    uint16_t value148 = 0;             // [148-149]
    // Hz: 100 times [150-151]. 32 bits, so stored values above 655 keep their size.
    uint32_t vibrationFrequency = 0;

    uint8_t checksum = 0; // [159] as read
    bool usable = false;
    uint8_t computedChecksum = 0; // two's complement of the sum of bytes 0-158
};

constexpr int MotorParamImageSize = 160;
// Where axis k keeps its motor image in the drive's EEPROM, whatever the drive's axis count:
// the motor data jobs, the update window's motor-data flow and the simulated drive agree on it.
constexpr uint32_t MotorParamEepromBase = 0x4000;
constexpr uint32_t motorParamAddress(int axis)
{
    return MotorParamEepromBase + 0x100u * uint32_t(axis);
}

// Image -> record. "文件大小不正确!" for any size but 160; "校验和不正确!" (members filled).
QString parseMotorParamImage(S_MotorParamFile &file, QByteArray image);
// Motor parameter text ("[EEprom]\ndata=0xHH,...") -> record, then as parseMotorParamImage.
// Every whitespace character is removed, so Windows line ends read as well.
QString parseMotorParamIni(S_MotorParamFile &file, QByteArray text);
// Whether motor data may go to a motor's EEPROM: a record without phase resistance (an empty
// or all-zero image, say) is refused with "文件数据处于不可用状态!"; empty text when usable.
// The motor editor and the firmware update window both ask it.
QString checkMotorParamUsable(const S_MotorParamFile &file);
// Record -> image (checksum included) and its text, 813 characters for 160 bytes. Refuses a
// record that checkMotorParamUsable refuses, leaving record and text as they were.
QString buildMotorParamIni(S_MotorParamFile &file, QByteArray &text);
