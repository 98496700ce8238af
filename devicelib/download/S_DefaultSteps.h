#pragma once

#include "devicelib/download/StepConfig.h"

#include <QList>

// The eighteen prepared boot-loader steps every download flow is built from. Addresses,
// lengths and file bytes are placeholders the update window sets per flow. Owned by the
// update window (GUI thread); flows get copies.
struct S_DefaultSteps
{
    S_DefaultSteps();
    void init();
    // The eighteen steps in member order.
    QList<ZK_DLD::S_StepConfig> all() const;

    ZK_DLD::S_StepConfig ReadID;
    ZK_DLD::S_StepConfig ReadVersion;
    ZK_DLD::S_StepConfig FlashCondition;
    ZK_DLD::S_StepConfig JumpBoot;
    ZK_DLD::S_StepConfig Begin;
    ZK_DLD::S_StepConfig FlashErase;
    ZK_DLD::S_StepConfig FlashWrite;
    ZK_DLD::S_StepConfig FlashWriteEnd;
    ZK_DLD::S_StepConfig Reboot;
    ZK_DLD::S_StepConfig EEPROMWrite_prm;
    ZK_DLD::S_StepConfig EEPROMWrite_ini;
    ZK_DLD::S_StepConfig EEPROMWrite_xml;
    ZK_DLD::S_StepConfig EEPROMRead_ini;
    ZK_DLD::S_StepConfig EnterEscBridgeIIC;
    ZK_DLD::S_StepConfig PreUpdateIIC;
    ZK_DLD::S_StepConfig WriteXml;
    ZK_DLD::S_StepConfig FinishUpdate;
    ZK_DLD::S_StepConfig ExitEscBridgeIIC;
};
