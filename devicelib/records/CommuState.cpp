#include "devicelib/records/CommuState.h"

#include <QCoreApplication>

namespace {

const QMap<int, QString> &commuStateTable()
{
    static const QMap<int, QString> table{
        {CommuState_Unable, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuNode", "未连接"))},
        {CommuState_Enable, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuNode", "可通信"))},
        {CommuState_ReadingInfo, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuNode", "读取全部设备信息"))},
        {CommuState_Online, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuNode", "在线"))},
        {CommuState_Upgrade, QString::fromUtf8(QT_TRANSLATE_NOOP("CommuNode", "升级模式"))},
    };
    return table;
}

} // namespace

const StaticTable<int, QString> g_CommuStateNames(&commuStateTable);
