/*
 * Maps the drive's status codes to the lines shown on the one-parameter tuning page.
 * OneParamTunningWin::statusLines() reads the five tables with QMap::value(), which returns an
 * empty string for a code that is no key.
 */
#include "functions/tuning/pages/onetune/OneParamStatusTexts.h"

const QMap<int, QString> g_NotchStage1TextMap = {
    {0, QStringLiteral("自动陷波完成状态：第1段未实施")},
    {1, QStringLiteral("自动陷波完成状态：第1级设置完成")},
    {2, QStringLiteral("自动陷波完成状态：第1级设置失败")},
};
const QMap<int, QString> g_NotchStage2TextMap = {
    {0, QStringLiteral("自动陷波完成状态：第2段未实施")},
    {1, QStringLiteral("自动陷波完成状态：第2级设置完成")},
    {2, QStringLiteral("自动陷波完成状态：第2级设置失败")},
};
// Both detection tables run from 0 to 3, the stage and completion tables only to 2.
const QMap<int, QString> g_NotchDetectTextMap = {
    {0, QStringLiteral("自动陷波完成状态：未检测到振动")},
    {1, QStringLiteral("自动陷波完成状态：振动检测中")},
    {2, QStringLiteral("自动陷波完成状态：不可自动设置")},
    {3, QStringLiteral("自动陷波完成状态：检测错误")},
};
const QMap<int, QString> g_ATypeEndTextMap = {
    {0, QStringLiteral("A型减振结束状态：未实施")},
    {1, QStringLiteral("A型减振完成状态：设定完成")},
    {2, QStringLiteral("A型减振结束状态：设定失败")},
};
const QMap<int, QString> g_ATypeDetectTextMap = {
    {0, QStringLiteral("A型减振结束状态：未检测到振动")},
    {1, QStringLiteral("A型减振完成状态：振动检测中")},
    {2, QStringLiteral("A型减振结束状态：不可自动设定")},
    {3, QStringLiteral("A型减振结束状态：检测错误")},
};
