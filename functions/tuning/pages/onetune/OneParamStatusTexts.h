#pragma once

#include <QMap>
#include <QString>

// The status lines of the drive's automatic notch filter and type-A vibration suppression.
// Filled at start-up before any translation, so always Chinese; a code without an entry has
// no line.
extern const QMap<int, QString> g_NotchStage1TextMap;
extern const QMap<int, QString> g_NotchStage2TextMap;
extern const QMap<int, QString> g_NotchDetectTextMap;
extern const QMap<int, QString> g_ATypeEndTextMap;
extern const QMap<int, QString> g_ATypeDetectTextMap;
