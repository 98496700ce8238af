/*
 * Turns two kinds of drive code into text: result codes through a table, failing progress codes
 * through a switch. Both lookups answer an empty string for a code they do not know.
 */
#include "tasks/tuning/aat/AATStatusTexts.h"

#include <QObject>

const QMap<int, QString> g_AdatStatusTexts = {
    {99, QStringLiteral("ADAT_END 强制终止")},
    {0, QStringLiteral("ADAT_OK 成功完成")},
    {1, QStringLiteral("ADAT_CONTINUE 正在运行")},
    {2, QStringLiteral("ADAT_BUSY 继续处理")},
    {-1, QStringLiteral("ADAT_NG 异常结束")},
    {-2, QStringLiteral("ADAT_NOTRDYERR 运行准备未完成错误")},
    {-3, QStringLiteral("ADAT_MOSESETERR 模式设置错误")},
    {-4, QStringLiteral("ADAT_JST_ERR 惯性识别开始错误")},
    {-5, QStringLiteral("ADAT_J_ERR 惯性识别错误")},
    {-6, QStringLiteral("ADAT_PROGERR 运行指令错误")},
    {-7, QStringLiteral("ADAT_QFILERR 频率分析错误")},
    {-8, QStringLiteral("ADAT_NTCHNG 陷波器设置错误")},
    {-9, QStringLiteral("ADAT_COINERR COIN未输出错误")},
    {-50, QStringLiteral("ADAT_COMERR 动作中的通信错误")},
};
// A second name for the same map, not a copy.
const QMap<int, QString> &g_AATResultTexts = g_AdatStatusTexts;

namespace AATTexts {

QString resultText(int code)
{
    // The table holds source texts and translates at each call, so a translator installed later
    // still applies.
    const auto it = g_AdatStatusTexts.constFind(code);
    return it == g_AdatStatusTexts.cend() ? QString() : QObject::tr(it.value().toUtf8().constData());
}

// These four codes are the ones isFailure in AATTask.cpp accepts; a new failure code belongs in
// both.
QString failurePrefix(int progress)
{
    switch (progress) {
    case 17:
        return QObject::tr("ADAT_STS_ERR 调整失败 \n");
    case 33:
        return QObject::tr("ADAT_STS_NG 动作不良 \n");
    case 34:
        return QObject::tr("ADAT_STS_ABORT 因异常中断 \n");
    case 49:
        return QObject::tr("ADAT_STS_JERR 惯量识别错误 \n");
    default:
        return QString();
    }
}

} // namespace AATTexts
