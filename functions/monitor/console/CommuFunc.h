#pragma once

#include "device/functions/IFunction.h"
#include "devicelib/records/S_RegResult.h"

#include <QColor>
#include <QList>
#include <QTextCharFormat>

class QCheckBox;
class QLabel;
class QTextBrowser;
struct CommuWin;

// One line of the frame log with its own character format.
struct S_CommuLogLine
{
    QTextCharFormat format;
    QString text;
};

// The communication console of one device (catalogue id 3): logs every register answer of the
// device's link as coloured text, shows the bus load and which task each axis's two channels
// carry, pauses the monitor task and reads or writes one register by hand. Log lines are
// collected as they come and written into the log once per flush period of tick time; the
// log keeps at most LogBlockLimit paragraphs.
//
// Threads: GUI thread only. The node's answer and bus-load signals arrive queued from the
// node's thread. A manual read or write waits up to 2000 ms in the GUI thread.
class CommuFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    static constexpr int FlushPeriodMs = 2000;
    static constexpr int LogBlockLimit = 4000;
    static constexpr int ManualWaitMs = 2000;
    static constexpr int ManualFrameMs = 5000;

    // What a manual read or write sends, parsed from its fields.
    struct ManualRequest
    {
        quint8 axis = 0;
        int area = 0;
        uint index = 0;
        quint8 dataLen = 2;
        quint32 value = 0;
    };

    CommuFunc(int deviceIndex, QObject *app);
    ~CommuFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    // Whether an answer of that area and error code goes to the log.
    bool isFrameShown(int area, int errorCode) const;
    // The log's text of a link error code; empty for a code without one.
    static QString errorCodeText(int errorCode);
    // Fields of a manual panel: decimal axis, hexadecimal index, decimal size (2 or 4) and, for a
    // write, a hexadecimal value that fits the size. False for anything else; nothing is sent then.
    // The axis and index must name exactly one register of that area (no bits dropped on the way
    // into the bus address).
    static bool parseManualRequest(const QString &axis, int area, const QString &index, const QString &size,
                                   const QString *value, ManualRequest *out);

    CommuWin *form() const { return m_form; }
    const QList<S_CommuLogLine> &pendingLines() const { return m_pendingLines; }
    int elapsedMs() const { return m_elapsedMs; }
    QList<QLabel *> axisStateLabels() const;

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_DataFrameReceived(S_RegResult rs);
    void on_pushButton_clear_clicked();
    void updateBandwidth(double culTimePer, double culTimeMax, int rw, int rwmax);

private:
    void setButtonStyles(const QString &theme);
    void recolourLog();
    void connectFilter(QCheckBox *box, bool *flag);
    void logEntry(bool write, const VirtualAddrCell &addr, const S_RegResult &rs, const QString &values);
    void appendLogLine(const QString &text, int pointSize, const QColor &foreground, const QColor &background);
    void flush();
    void writePendingLines();
    void refreshTaskGrid();
    void manualRead();
    void manualWrite();
    void showManualResult(QTextBrowser *box, const S_RegResult &rs, bool write);
    void pauseMonitor(bool pause);
    void sendManual(bool write);

    CommuWin *m_form = nullptr;
    QWidget *m_topWidget = nullptr;
    bool m_onlyError = true;
    bool m_paramWatch = true;
    bool m_operWatch = true;
    bool m_manageWatch = true;
    bool m_oscWatch = true;
    bool m_deviceInfoWatch = true;
    bool m_watchFrame = true;
    int m_flushPeriodMs = FlushPeriodMs;
    int m_elapsedMs = 0;
    QList<S_CommuLogLine> m_pendingLines;
    // Paragraphs the pending lines make; the oldest lines go once the newest alone fill the log.
    int m_pendingBlocks = 0;
    QLabel *m_stateLabel = nullptr;
    QList<QList<QLabel *>> m_axisStateLabels;
};
