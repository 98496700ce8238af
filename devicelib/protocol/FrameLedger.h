#pragma once

#include "devicelib/records/RequestOutcome.h"

#include <QList>
#include <QtGlobal>

// What became of each frame, by its serial (BaseDataFrame::serial): when it was queued, taken up
// for the link, withdrawn, given up by its waiter, and its outcome. Off unless turned on (tests
// that check, after an action, that no frame reached a drive after its waiter gave it up or it
// was reported failed). Times are the steady clock's, in ns. Any thread.
class FrameLedger
{
public:
    struct Entry
    {
        quint64 serial = 0;
        int frameType = 0;
        bool ahead = false;     // an end frame
        bool periodic = false;  // a polling frame
        qint64 queuedNs = -1;
        qint64 takenNs = -1;     // the driver took it up to write it
        qint64 withdrawnNs = -1; // it was withdrawn unsent
        qint64 givenUpNs = -1;   // its waiter stopped waiting for it before the driver took it
        qint64 settledNs = -1;
        RequestOutcome outcome = RequestOutcome::Pending;
        bool lateAnswer = false; // a good answer came after the frame timed out
    };

    static void setEnabled(bool on);
    static bool enabled();
    static void clear();
    static QList<Entry> entries();
    // The entry of one serial; a default entry (serial 0) when none.
    static Entry entry(quint64 serial);

    // The frame's side.
    static void queued(quint64 serial, int frameType, bool ahead, bool periodic);
    static void taken(quint64 serial);
    static void withdrawn(quint64 serial);
    static void givenUp(quint64 serial);
    static void settled(quint64 serial, RequestOutcome outcome);
    static void answeredLate(quint64 serial);

    static qint64 nowNs();
};
