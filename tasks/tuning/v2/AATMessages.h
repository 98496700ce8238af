#pragma once

#include "msgbus/TypeName.h"

#include <QString>

#include <cstdint>

// The records the second-generation auto-tuning task and its page exchange over the task's
// message bus, per axis: the settings read at a start, the progress and gains of every period,
// and the page's start and stop request.
namespace V2 {

// Published once per start on "Topic_Init_" + axis.
struct Topic_AAT_Init
{
    QString unit = QStringLiteral("0.1rev");
    std::int16_t rangeMax = 0;        // Op 0x098
    std::int16_t rangeMin = 0;        // Op 0x099
    std::int32_t inertiaEstimate = 0; // Op 0x090 (task 21) or Op 0x09A (task 22): 0 estimate, 1 not
    std::int32_t tuningMode = 0;      // Op 0x091: 1 standard, 2 positioning, 3 positioning/overshoot
    std::int32_t mechanism = 0;       // Op 0x095: 1 low, 2 higher, 3 high rigidity
    std::int32_t moveDistance = 0;    // Pn6B2; the low 16 bits are the signed distance (0.1 rev)
    std::int32_t gainLevel = 0;       // Pn6B3
    std::int32_t inertiaLevel = 0;    // Pn6B4
    std::int32_t positioningLevel = 0; // Pn6B5
    std::int32_t gainSavePercent = 0; // Pn6B6
    std::int32_t reserved = 0;
};

// Published every period on "Topic_Monitor_" + axis.
struct Topic_AAT_Monitor
{
    std::int32_t reserved0 = 0;
    std::int32_t stage = 0;      // Mon 0x094 bits 8-15
    std::int32_t resultCode = 0; // Mon 0x094 bits 0-7, signed; negative is an error
    std::int32_t reserved1 = 0;
    std::int32_t speedLoopGain = 0;      // Pn100
    std::int32_t speedIntegralTime = 0;  // Pn101
    std::int32_t positionLoopGain = 0;   // Pn102
    std::int32_t inertiaRatio = 0;       // Pn103
    std::int32_t modelFollowingGain = 0; // Pn141
};

// The request of "Service_Set_" + axis; the response is a QString, empty for success.
struct Srv_AAT_Set
{
    std::uint8_t command = 1; // 1 start with these settings, any other value stop
    std::uint32_t inertiaEstimate = 0;
    std::uint32_t tuningMode = 0;
    std::uint32_t mechanism = 0;
    std::uint32_t moveDistance = 0; // the 16-bit two's-complement distance in the low half
    std::int32_t gainLevel = 0;
    std::int32_t inertiaLevel = 0;
    std::int32_t positioningLevel = 0;
    std::int32_t gainSavePercent = 0;
};

} // namespace V2

QMSGSCHEDULE_TYPE_NAME(V2::Topic_AAT_Init, "struct V2::Topic_AAT_Init");
QMSGSCHEDULE_TYPE_NAME(V2::Topic_AAT_Monitor, "struct V2::Topic_AAT_Monitor");
QMSGSCHEDULE_TYPE_NAME(V2::Srv_AAT_Set, "struct V2::Srv_AAT_Set");
