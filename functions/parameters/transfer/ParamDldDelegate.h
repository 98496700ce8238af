#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <cstdint>

class CommuNode;
class QDialog;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class RegisterCell;

// Reads or writes a list of register cells one register at a time, under a modal progress
// dialog that logs every register and its answer and, at the end, lists the registers that
// failed: those the drive refused, those whose request never left the host, those left
// unanswered whose read-back did not show the written value (one that did counts as written),
// and those a cut-short run never reached; a write refused because a firmware
// download or motor data job holds the drive ends the run with that refusal shown. Pn
// registers go through their EEPROM address. The constructor runs the whole transfer and
// returns once the dialog is closed (at once for an empty list); callers build it on the stack
// and read the outcome from the cells.
//
// Threads: the object, its dialog and slots live in the caller's (GUI) thread; run() is the
// transfer thread "ParamDldDelegate", which sends through the node, waits on its futures and
// sets the cells' states. Progress reaches the dialog queued.
class ParamDldDelegate : public QThread
{
    Q_OBJECT
public:
    // Bound of the wait for one register's answer (30000 ms; the register layer itself answers
    // "no answer" after its own 5000 ms). Process-wide; tests shorten it.
    static int answerWaitMs();
    static void setAnswerWaitMs(int ms);

    // Read form.
    ParamDldDelegate(QWidget *parent, QPointer<CommuNode> node, QList<RegisterCell *> cells);
    // Write form: (cell, raw value) pairs.
    ParamDldDelegate(QWidget *parent, QPointer<CommuNode> node, QList<QPair<RegisterCell *, uint32_t>> cellValues);
    ~ParamDldDelegate() override;

    // The registers that failed, in transfer order, as listed in the dialog.
    QStringList failures() const { return failedList; }

signals:
    void signal_progress(int num, QString str);

public slots:
    void slot_progress(int num, QString str);
    void slot_finished();
    void slot_canncel();
    void slot_close();

protected:
    void run() override;

private:
    struct Form
    {
        QProgressBar *progressBar = nullptr;
        QTextBrowser *textBrowser = nullptr;
        QPushButton *pushButton_canncel = nullptr;
        QPushButton *pushButton_close = nullptr;
    };

    void setUp(QWidget *parent, const QString &title, int count);
    void start();
    // Both loops answer false when the run must end (interrupted or left unanswered).
    bool writeOne(int k);
    bool readOne(int k);
    // Lists the entries from `from` on as failed: a run that ends early did not move them.
    void failRest(int from, bool writing);
    static QString addressText(const RegisterCell *cell);

    Form ui;
    QDialog *dialog = nullptr;
    QPointer<CommuNode> commuNode;
    QList<QPair<RegisterCell *, uint32_t>> writeList;
    QList<RegisterCell *> readList;
    // Why the writes were refused: the transfer that held the drive (set in run(), shown after it).
    QString refusal;
    QStringList failedList;
};
