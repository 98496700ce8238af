/*
 * Reads or writes a list of registers one after another on a worker thread while a modal dialog
 * shows the progress. A constructor fills one of the two lists, builds the dialog, starts the
 * thread and returns when the dialog is closed; the destructor then waits for the thread. run
 * sends each register through writeOne or readOne, which wait for the answer, set the cell's state
 * and report by signal_progress to the GUI thread. failedList and refusal are filled by the worker
 * and read by slot_finished once run has returned.
 */
#include "functions/parameters/transfer/ParamDldDelegate.h"

#include "app/api/Dialogs.h"
#include "app/api/Theme.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/registers/RegisterCell.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace {

constexpr CommuNode::Priority kPriority = CommuIF::DFPriority_Normal;
constexpr int kRequestLimitMs = 5000;
// Atomic because the worker reads it in await while another thread may set it. A change counts
// from the next wait on.
std::atomic_int g_answerWaitMs{30000};

// Values put into the cells. ParamTableFunc tests for 2 and 4 as plain numbers, so they must stay
// the same there and here.
enum CellState { ReadDone = 2, ReadFailed = 3, WriteDone = 4, WriteFailed = 5, Writing = 7, Reading = 9 };

// The outcome of one request: 0 when it was answered without error.
struct Outcome
{
    bool answered = false; // false: nothing came back in time
    bool sent = true;      // false: the request never left the host
    int code = 0;
};

// Waits for one request and sums it up. After a timeout code is still 0, so sent and answered have
// to be looked at before it.
Outcome await(const QSharedPointer<RegTaskFuture> &future)
{
    Outcome o;
    if (future.isNull()) {
        o.sent = false;
        return o;
    }
    if (!future->WaitFinished(g_answerWaitMs.load(), 0))
        return o;
    o.answered = true;
    const QList<S_RegResult> results = future->getResultList();
    // A request for which no frame was made has no answer to show for it.
    if (results.isEmpty()) {
        o.sent = false;
        return o;
    }
    // The first failed result decides. One that failed but carries NO_ERROR_CODE is given
    // NOANSWER_ERROR, so that it cannot pass for a success.
    for (const S_RegResult &rs : results) {
        if (!rs.ok()) {
            o.code = rs.errorCode == NO_ERROR_CODE ? NOANSWER_ERROR : rs.errorCode;
            break;
        }
    }
    return o;
}

// A frame of the request reached the drive and no answer came in time.
bool unanswered(const QSharedPointer<RegTaskFuture> &future)
{
    if (future.isNull())
        return false;
    // A single frame with an unknown outcome is enough, even if others were answered.
    for (const DataFramePtr &f : future->frames())
        if (f && f->outcome() == RequestOutcome::Unknown)
            return true;
    return false;
}

QString answerText(const Outcome &o)
{
    // Tested first, since a request that was never sent may be unanswered as well and would get
    // the wrong text.
    if (!o.sent)
        return ParamDldDelegate::tr("请求未发出") + QLatin1Char('\n');
    if (!o.answered)
        return g_MemobusErrorTexts.value(NOANSWER_ERROR) + QLatin1Char('\n');
    return g_MemobusErrorTexts.value(o.code) + QLatin1Char('\n');
}

bool succeeded(const Outcome &o)
{
    return o.sent && o.answered && o.code == 0;
}

} // namespace

int ParamDldDelegate::answerWaitMs()
{
    return g_answerWaitMs.load();
}

void ParamDldDelegate::setAnswerWaitMs(int ms)
{
    g_answerWaitMs.store(ms);
}

ParamDldDelegate::ParamDldDelegate(QWidget *parent, QPointer<CommuNode> node, QList<RegisterCell *> cells)
    : commuNode(node), readList(cells)
{
    // Null cells go before the count is taken, so the progress range fits the work and run can use
    // each cell without a test. Three cells with one null give a range of 0 to 2.
    readList.removeAll(nullptr);
    setUp(parent, tr("寄存器读取进度"), readList.size());
    start();
}

ParamDldDelegate::ParamDldDelegate(QWidget *parent, QPointer<CommuNode> node,
                                   QList<QPair<RegisterCell *, uint32_t>> cellValues)
    : commuNode(node), writeList(cellValues)
{
    writeList.erase(std::remove_if(writeList.begin(), writeList.end(),
                                   [](const QPair<RegisterCell *, uint32_t> &p) { return !p.first; }),
                    writeList.end());
    setUp(parent, tr("寄存器写入进度"), writeList.size());
    start();
}

ParamDldDelegate::~ParamDldDelegate()
{
    // The dialog may have been closed by its window controls while the transfer still runs.
    if (isRunning())
        wait();
    // Comes after the wait, so nothing more is reported. Progress calls still queued for this
    // object are dropped with it.
    delete dialog;
}

void ParamDldDelegate::setUp(QWidget *parent, const QString &title, int count)
{
    setObjectName(QStringLiteral("ParamDldDelegate"));
    dialog = new QDialog(parent, Qt::WindowStaysOnTopHint);
    dialog->setObjectName(QStringLiteral("ParamDldDelegate"));
    dialog->resize(563, 494);
    auto *layout = new QVBoxLayout(dialog);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    ui.progressBar = new QProgressBar(dialog);
    ui.progressBar->setObjectName(QStringLiteral("progressBar"));
    ui.progressBar->setValue(24);
    ui.textBrowser = new QTextBrowser(dialog);
    ui.textBrowser->setObjectName(QStringLiteral("textBrowser"));
    ui.pushButton_canncel = new QPushButton(tr("取消"), dialog);
    ui.pushButton_canncel->setObjectName(QStringLiteral("pushButton_canncel"));
    ui.pushButton_canncel->setMinimumSize(100, 30);
    ui.pushButton_close = new QPushButton(tr("确认（空格）"), dialog);
    ui.pushButton_close->setObjectName(QStringLiteral("pushButton_close"));
    ui.pushButton_close->setMinimumSize(100, 30);
    // The button stays hidden until the run is over, so the space key cannot close the dialog
    // earlier.
    ui.pushButton_close->setShortcut(QKeySequence(Qt::Key_Space));
    layout->addWidget(ui.progressBar);
    layout->addWidget(ui.textBrowser);
    layout->addWidget(ui.pushButton_canncel);
    layout->addWidget(ui.pushButton_close);

    dialog->setWindowTitle(title);
    ui.progressBar->setRange(0, count);
    dialog->setWindowFlag(Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);

    connect(ui.pushButton_canncel, &QPushButton::clicked, this, &ParamDldDelegate::slot_canncel);
    connect(ui.pushButton_close, &QPushButton::clicked, this, &ParamDldDelegate::slot_close);
    // This object lives in the GUI thread while both signals come from the worker, so the calls
    // are queued in order: slot_finished runs after the last progress line.
    connect(this, &QThread::finished, this, &ParamDldDelegate::slot_finished);
    connect(this, &ParamDldDelegate::signal_progress, this, &ParamDldDelegate::slot_progress);

    ui.pushButton_canncel->show();
    ui.pushButton_close->hide();
}

void ParamDldDelegate::start()
{
    // With nothing to do, neither the thread nor the dialog is started.
    if (writeList.isEmpty() && readList.isEmpty())
        return;
    // Started before the dialog, because exec does not return until the dialog is closed.
    QThread::start(QThread::InheritPriority);
    ZKapi::Dialogs::exec(dialog);
}

QString ParamDldDelegate::addressText(const RegisterCell *cell)
{
    return cell->getVirtualAddr(false).toString();
}

// Runs on the worker thread and looks for a cancel request only between registers, so a request
// already sent is still waited for.
void ParamDldDelegate::run()
{
    for (int k = 0; k < writeList.size(); ++k) {
        if (isInterruptionRequested()) {
            // Register k was not tried, so it is listed with the rest. After a failed writeOne the
            // list starts at k + 1, as writeOne has already entered k: of five, a cancel before 2
            // lists 2, 3 and 4, a failure at 2 adds 3 and 4.
            failRest(k, true);
            return;
        }
        if (!writeOne(k)) {
            failRest(k + 1, true);
            return;
        }
    }
    for (int k = 0; k < readList.size(); ++k) {
        if (isInterruptionRequested()) {
            failRest(k, false);
            return;
        }
        if (!readOne(k)) {
            failRest(k + 1, false);
            return;
        }
    }
}

// Writes one register and returns whether the run may go on. An error answered by the drive marks
// this register as failed, but the next ones are still tried.
bool ParamDldDelegate::writeOne(int k)
{
    RegisterCell *cell = writeList.at(k).first;
    const uint32_t value = writeList.at(k).second;
    const QString address = addressText(cell);
    emit signal_progress(k, address + QLatin1Char(' ') + cell->regDef().Names.getName() + QStringLiteral(" Write ")
                                + QString::number(value, 16).toUpper());
    cell->setRegState(1, Writing);

    QSharedPointer<RegTaskFuture> future;
    // The node may be gone by now; the future then stays null and await reports the request as not
    // sent.
    if (CommuNode *node = commuNode.data())
        future = node->WriteRegCellList({qMakePair(cell, value)}, true, kPriority, kRequestLimitMs);
    if (future.isNull())
        qDebug().noquote() << "ParamDldDelegate::run" << "Write Empty RegTaskFuture!  " + address;
    Outcome o = await(future);
    // A running firmware download or motor data job refuses every write: the run ends, named.
    const QString refused = o.sent ? QString() : writeRefusal();
    // Sent and left unanswered, the drive may have taken it: the register read back decides.
    QString settled;
    // Three cases leave the result open: no answer in time, the no-answer code, or a frame with
    // unknown outcome. Any other error is the drive's own answer and needs no read-back.
    if (o.sent && !succeeded(o) && (!o.answered || o.code == NOANSWER_ERROR || unanswered(future))) {
        CommuNode *node = commuNode.data();
        const QList<quint32> held =
            node ? node->readBack({cell}, QDeadlineTimer(node->actionWaitMs(), Qt::PreciseTimer)) : QList<quint32>();
        // Compares the low 16 bits. An empty read-back settles nothing, and the register keeps its
        // first outcome.
        if (held.size() == 1 && (held.first() & 0xFFFF) == (value & 0xFFFF)) {
            settled = answerText(o) + tr("读回确认已写入") + QLatin1Char('\n');
            o.answered = true;
            o.code = 0;
        } else if (held.size() == 1) {
            settled = answerText(o) + tr("读回确认未写入") + QLatin1Char('\n');
            // Counted as answered so that the run goes on, while the code still makes this
            // register a failure.
            o.answered = true;
            o.code = NOANSWER_ERROR;
        }
    }
    if (succeeded(o)) {
        // The stored value changes only on success, so a failed write leaves the last known word
        // in the cell.
        cell->setRegRawValue(0, value);
        cell->setRegState(0, WriteDone);
    } else {
        cell->setRegState(0, WriteFailed);
        failedList.append(address);
    }
    // A refusal goes before the read-back result, and that before the plain answer.
    emit signal_progress(k + 1, !refused.isEmpty() ? refused + QLatin1Char('\n') : !settled.isEmpty() ? settled : answerText(o));
    if (!refused.isEmpty()) {
        refusal = refused;
        return false;
    }
    // A register left unanswered (and not settled by its read-back) ends the run; the next ones
    // would only wait as long.
    return !o.sent || o.answered;
}

// Sets only states, not the value. There is no read-back as in writeOne: a read without an answer
// simply fails and ends the run.
bool ParamDldDelegate::readOne(int k)
{
    RegisterCell *cell = readList.at(k);
    const QString address = addressText(cell);
    emit signal_progress(k, address + QLatin1Char(' ') + cell->regDef().Names.getName());
    cell->setRegState(1, Reading);

    QSharedPointer<RegTaskFuture> future;
    if (CommuNode *node = commuNode.data())
        future = node->ReadRegCellList({cell}, true, kPriority, kRequestLimitMs);
    if (future.isNull())
        qDebug().noquote() << "ParamDldDelegate::run" << "Read Empty RegTaskFuture!  " + address;
    const Outcome o = await(future);
    if (succeeded(o)) {
        cell->setRegState(0, ReadDone);
    } else {
        cell->setRegState(0, ReadFailed);
        failedList.append(address + QLatin1Char('\n'));
    }
    emit signal_progress(k + 1, answerText(o));
    return !o.sent || o.answered;
}

// Only lists the addresses; the cells keep their earlier state and value, by which writeEdits sees
// that they were not written.
void ParamDldDelegate::failRest(int from, bool writing)
{
    if (writing) {
        for (int k = from; k < writeList.size(); ++k)
            failedList.append(addressText(writeList.at(k).first));
    } else {
        for (int k = from; k < readList.size(); ++k)
            failedList.append(addressText(readList.at(k)) + QLatin1Char('\n'));
    }
}

void ParamDldDelegate::slot_progress(int num, QString str)
{
    // Called twice for each register, with k before the request and k + 1 after it, so the bar is
    // full after the last answer.
    ui.progressBar->setValue(num);
    ui.textBrowser->append(str);
}

void ParamDldDelegate::slot_finished()
{
    ui.pushButton_canncel->hide();
    ui.pushButton_close->show();
    // Green and red as chosen where they read on the log's background, else a readable shade.
    const QString theme = appQssTheme();
    auto appendColoured = [this, &theme](const QString &text, const QColor &colour) {
        const QTextCharFormat format = themeTextFormat(colour, theme);
        QTextCursor cursor(ui.textBrowser->document());
        cursor.movePosition(QTextCursor::End);
        // An empty document already has a first block; a new one would leave a blank line on top.
        if (!ui.textBrowser->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(text, format);
    };
    // Registers left over by a cancel or a refusal are in this list too, so such a run is shown as
    // failed.
    if (failedList.isEmpty()) {
        appendColoured(tr("操作完成！"), Qt::green);
    } else {
        appendColoured(tr("存在操作失败寄存器！"), Qt::red);
        if (!refusal.isEmpty())
            appendColoured(refusal, Qt::red);
        for (const QString &entry : qAsConst(failedList))
            appendColoured(entry, Qt::red);
    }
    // The outcome is what the user looks for: keep it in sight below a long log. The document
    // is laid out lazily, so the range may still grow after this.
    QScrollBar *bar = ui.textBrowser->verticalScrollBar();
    bar->setValue(bar->maximum());
    connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int maximum) { bar->setValue(maximum); });
}

void ParamDldDelegate::slot_canncel()
{
    // The wait lasts until the current register is done. The dialog stays open, and slot_finished
    // then lists the registers that were not reached.
    requestInterruption();
    wait();
    exit(0);
}

void ParamDldDelegate::slot_close()
{
    // Ends the exec in start, so the constructor returns to the caller.
    dialog->close();
}
