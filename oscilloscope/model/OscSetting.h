#pragma once

#include "oscilloscope/model/OscChannels.h"

#include <QMap>
#include <QMetaType>
#include <QSharedPointer>

struct S_OscReceive;

// The oscilloscope's setting: run state, refresh, sizes, plot layout and spectrum options.
// Plain value record copied between the model, its calculation thread and the settings dialog.
struct S_OscSetting
{
    qint32 state = 0;             // 0 stopped, 1 continuous trace, 2 trigger capture armed
    qint32 refreshMs = 50;
    qint32 maxPoints = 500000;    // ring capacity at project build; points shown while stopped
    double timeWindowS = 5.0;     // newest span shown while running
    qint32 domainMode = 1;        // bit 0 time domain, bit 1 frequency domain
    qint32 coordMode = 0;         // 0 unit axes, 1 channel axes, 2 tiled, 3 groups, 4 unit groups
    bool legendVisible = true;
    bool timeMultiValueAxis = true;
    bool freqMultiCoord = true;
    qint32 zoomMode = 1;          // 1 periodic auto-scale
    qint32 autoZoomMs = 1000;
    bool stopZoom = false;        // stored, no behaviour
    qint32 zoomScopeY = 85;
    qint32 zoomScopeX = 95;
    qint32 freqOn = 0;            // domainMode & 2
    bool isLog = false;
    qint32 reserved = 0;          // stored, no behaviour
    qint32 fftWindow = 1024;
    qint32 tipMode = 0;           // not stored: 0 floating window of all curves, 1 tool tip
};
Q_DECLARE_METATYPE(S_OscSetting)

// The model's project: setting, per-device sets and per-device receive rings. Rings are not
// copyable, so they are shared.
struct S_OscProject
{
    S_OscSetting setting;
    QMap<int, S_OscDeviceSet> deviceSets;
    QMap<int, QSharedPointer<S_OscReceive>> receives;
};
