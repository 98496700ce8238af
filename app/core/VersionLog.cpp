/*
 * Registers LogCell with Qt and the XML serializer, once, through a static initialised on first
 * call.
 */
#include "app/core/VersionLog.h"

#include "platform/serializer/XmlSerializer.h"

void VersionLog::registerTypes()
{
    static const bool done = [] {
        qRegisterMetaType<LogCell>("LogCell");
        XmlSerializer::registerRecordList<LogCell>();
        return true;
    }();
    Q_UNUSED(done);
}
