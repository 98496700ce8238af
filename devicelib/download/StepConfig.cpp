/*
 * Compares step records field by field and registers the step types with Qt. A field added to a
 * record must be added to its operator too, or two records that differ only there will count as
 * equal.
 */
#include "devicelib/download/StepConfig.h"

namespace ZK_DLD {

bool S_StepKvx_FlashErase::operator==(const S_StepKvx_FlashErase &o) const
{
    return sectorSize == o.sectorSize && beginAddr == o.beginAddr && eraseSize == o.eraseSize;
}

bool S_StepConfig_FlashWrite::operator==(const S_StepConfig_FlashWrite &o) const
{
    return beginAddr == o.beginAddr && filePath == o.filePath;
}

bool S_StepConfig_WriteEEPROM::operator==(const S_StepConfig_WriteEEPROM &o) const
{
    return beginAddr == o.beginAddr && fileType == o.fileType && filePath == o.filePath;
}

bool S_StepConfig_ReadEEPROM::operator==(const S_StepConfig_ReadEEPROM &o) const
{
    return beginAddr == o.beginAddr && readLen == o.readLen && fileType == o.fileType && filePath == o.filePath;
}

bool S_StepConfig::operator==(const S_StepConfig &o) const
{
    // All four parts count whatever the type is, so two command steps with different flashWrite
    // paths are unequal. The file bytes are compared as well.
    return stepName == o.stepName && mainFunCode == o.mainFunCode && subFunCode == o.subFunCode
           && dataList == o.dataList && maxDataFrameLen == o.maxDataFrameLen && maxWaitTime == o.maxWaitTime
           && isReconnect == o.isReconnect && requireInBoot == o.requireInBoot && requireInApp == o.requireInApp
           && type == o.type && flashErase == o.flashErase && flashWrite == o.flashWrite
           && writeEEPROM == o.writeEEPROM && readEEPROM == o.readEEPROM && axis == o.axis
           && fileData == o.fileData;
}

void registerMetaTypes()
{
    // The static's initialiser runs once, even when threads call at the same time; the returned
    // value only gives it something to hold.
    static const bool done = [] {
        qRegisterMetaType<E_StepType>("ZK_DLD::E_StepType");
        qRegisterMetaType<E_FileType>("ZK_DLD::E_FileType");
        qRegisterMetaType<S_StepConfig>("ZK_DLD::S_StepConfig");
        qRegisterMetaType<QList<S_StepConfig>>("QList<ZK_DLD::S_StepConfig>");
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace ZK_DLD
