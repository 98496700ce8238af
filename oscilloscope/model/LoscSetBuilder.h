#pragma once

#include "oscilloscope/model/OscSetting.h"
#include "plot/LOscScheme.h"

#include <QObject>

class OscilloscopeModel;

// Lays out the plot scheme of an oscilloscope from its setting and chosen channels: a time
// axis type and, with value channels, a frequency one; coordinates, value axes and graphs by
// coordinate mode; and writes into every channel record the keys of the graphs that show it.
// Names and colours of the curves are placeholders the model's binding step replaces.
// Thread: GUI thread (the model's).
class LoscSetBuilder : public QObject
{
    Q_OBJECT
public:
    explicit LoscSetBuilder(OscilloscopeModel *model);
    ~LoscSetBuilder() override;

    // One complete rebuild: reads the model, applies the scheme to its plot, writes the keys back.
    void builtScheme();

    // The layout step alone: fills `scheme` from the setting and assigns the keys in `sets`.
    static void layout(const S_OscSetting &setting, bool realTime, QMap<int, S_OscDeviceSet> &sets,
                       LOscScheme &scheme);
    // The report lines of the keys the last layout assigned.
    static QStringList report(const QMap<int, S_OscDeviceSet> &sets);

private:
    OscilloscopeModel *m_model;
    LOscScheme m_scheme;
    int m_domainMode = 1;
    int m_coordMode = 0;
    bool m_timeMultiValueAxis = true;
    bool m_freqMultiCoord = true;
};
