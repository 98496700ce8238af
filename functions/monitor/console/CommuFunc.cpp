/*
 * Shows the traffic between the program and the drive, and lets the user read or write one
 * register by hand. Answers arrive from the communication node in slot_DataFrameReceived(), pass
 * the check-box filters and are queued as coloured lines; a later timer tick writes the queue to
 * the log in one batch and refreshes the task grid. Manual requests take a separate path:
 * sendManual() checks the inputs, sends through the same node and waits for the answer.
 * m_pendingLines and m_pendingBlocks must change together, since the trimming relies on the count.
 */
#include "functions/monitor/console/CommuFunc.h"

#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/MemobusProtocol.h"
#include "devicelib/records/DriveTaskTable.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/monitor/common/BusAddress.h"
#include "functions/monitor/common/DeviceParts.h"
#include "functions/monitor/common/RegAreaCombo.h"
#include "functions/monitor/console/CommuWin.h"
#include "tasks/core/TaskManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr int kLogPointSize = 9;

QString hexList(const QList<quint32> &values)
{
    QString text;
    for (quint32 v : values)
        text += QStringLiteral("0x%1,").arg(QString::number(v, 16).toUpper());
    return text;
}

QString addressText(int index)
{
    return QStringLiteral("0x%1,").arg(QString::number(uint(index), 16).toUpper());
}

// Paragraphs a line makes in the log: its own and one per line feed in it.
int blockCount(const QString &text)
{
    return 1 + text.count(QLatin1Char('\n'));
}

} // namespace

CommuFunc::CommuFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    m_topWidget = new QWidget;
    m_form = new CommuWin;
    m_form->setupUi(m_topWidget);
    m_form->groupBox_read->hide();
    m_form->groupBox_write->hide();
    connect(m_form->checkBox_wrEnable, &QCheckBox::stateChanged, this, [this](int state) {
        m_form->groupBox_read->setVisible(state == Qt::Checked);
        m_form->groupBox_write->setVisible(state == Qt::Checked);
    });
    fillRegAreaCombo(m_form->comboBox_read_area);
    fillRegAreaCombo(m_form->comboBox_write_area);
    m_form->lineEdit_read_axis->setText(QStringLiteral("0"));
    m_form->lineEdit_read_paraIndex->setText(QStringLiteral("0000"));
    m_form->lineEdit_read_dataSize->setText(QStringLiteral("2"));
    m_form->lineEdit_write_axis->setText(QStringLiteral("0"));
    m_form->lineEdit_write_paraIndex->setText(QStringLiteral("0000"));
    m_form->lineEdit_write_dataSize->setText(QStringLiteral("2"));
    m_form->lineEdit_write_value->setText(QStringLiteral("0000"));
    m_form->textBrowser_read_result->setText(tr("返回:"));
    m_form->textBrowser_write_result->setText(tr("返回:"));
    connect(m_form->pushButton_read_sent, &QPushButton::clicked, this, &CommuFunc::manualRead);
    connect(m_form->pushButton_write_sent, &QPushButton::clicked, this, &CommuFunc::manualWrite);
    // Qt drops the oldest paragraphs past this limit; the queue and the batch writer compute with
    // the same number, so all three must use LogBlockLimit.
    m_form->plainTextEdit_receive->setMaximumBlockCount(LogBlockLimit);

    connectFilter(m_form->checkBox_onlyError, &m_onlyError);
    connectFilter(m_form->checkBox_paramWatch, &m_paramWatch);
    connectFilter(m_form->checkBox_operWatch, &m_operWatch);
    connectFilter(m_form->checkBox_manageWatch, &m_manageWatch);
    connectFilter(m_form->checkBox_oscWatch, &m_oscWatch);
    connectFilter(m_form->checkBox_deviceInfoWatch, &m_deviceInfoWatch);
    connectFilter(m_form->checkBox_watchFrame, &m_watchFrame);
    connect(m_form->checkBox_pauseWatiching, &QCheckBox::stateChanged, this,
            [this](int state) { pauseMonitor(state == Qt::Checked); });

    if (const QPointer<CommuNode> node = DeviceParts::commuNode(this)) {
        connect(node.data(), &CommuNode::signal_BandwidthToUp, this, &CommuFunc::updateBandwidth);
        connect(node.data(), &CommuNode::signal_S_RegResult, this, &CommuFunc::slot_DataFrameReceived);
    }
    connect(m_form->pushButton_clear, &QPushButton::clicked, this, &CommuFunc::on_pushButton_clear_clicked);

    m_stateLabel = new QLabel(tr("State:--"), m_form->groupBox_taskState);
    m_form->gridLayout_taskState->addWidget(m_stateLabel, 0, 0);
    DeviceModel *model = getDeviceModel();
    const int axes = model && model->servoModel ? model->servoModel->getAxisNum() : 0;
    for (int axis = 0; axis < axes; ++axis) {
        const QString letter = axis < 4 ? QString(QChar(ushort('A' + axis))) : QString();
        QList<QLabel *> labels;
        labels << new QLabel(tr("轴%1").arg(letter), m_form->groupBox_taskState)
               << new QLabel(m_form->groupBox_taskState) << new QLabel(m_form->groupBox_taskState);
        // Row 0 is taken by m_stateLabel, so an axis's caption and its two channel labels go to
        // rows 1 to 3 of its column.
        for (int row = 0; row < labels.size(); ++row)
            m_form->gridLayout_taskState->addWidget(labels.at(row), row + 1, axis);
        m_axisStateLabels << labels;
    }
    setButtonStyles(currentTheme());
}

CommuFunc::~CommuFunc()
{
    delete m_form;
    delete m_topWidget;
    m_axisStateLabels.clear();
    m_pendingLines.clear();
}

S_FuncInfo CommuFunc::info()
{
    return g_FuncInfoMap.value(FuncName_Commu);
}

QPointer<QWidget> CommuFunc::widget()
{
    return m_topWidget;
}

// Puts three labels per axis into one list: axis a has its caption at 3a, channel A's task at 3a +
// 1 and channel B's at 3a + 2.
QList<QLabel *> CommuFunc::axisStateLabels() const
{
    QList<QLabel *> out;
    for (const QList<QLabel *> &labels : m_axisStateLabels)
        out << labels;
    return out;
}

// Ties a check box to a filter flag, the box starting with the state the flag already has. The
// slot writes through the pointer, so the flag has to live as long as this object, as its members
// do.
void CommuFunc::connectFilter(QCheckBox *box, bool *flag)
{
    box->setChecked(*flag);
    connect(box, &QCheckBox::stateChanged, this, [flag](int state) { *flag = state == Qt::Checked; });
}

void CommuFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    setButtonStyles(currentTheme());
    recolourLog();
}

void CommuFunc::recolourLog()
{
    // Lines already shown take their colour as the new theme shows it.
    recolourText(m_form->plainTextEdit_receive->document(), currentTheme());
}

void CommuFunc::slot_commuStateChanged(int)
{
}

void CommuFunc::setButtonStyles(const QString &theme)
{
    const QString sheet = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *button : {m_form->pushButton_read_sent, m_form->pushButton_write_sent, m_form->pushButton_clear})
        button->setStyleSheet(sheet);
}

// The area picks the flag that counts, then the error filter applies: with only-errors ticked, a
// monitor answer with code 0 is hidden even if its area is watched. An unknown area is not shown,
// whatever the flags.
bool CommuFunc::isFrameShown(int area, int errorCode) const
{
    bool shown = false;
    switch (area) {
    case RegArea_Pn:
    case RegArea_PnEEPROM:
        shown = m_paramWatch;
        break;
    case RegArea_Op:
        shown = m_operWatch;
        break;
    case RegArea_Info:
        shown = m_deviceInfoWatch;
        break;
    case RegArea_Mon:
        shown = m_watchFrame;
        break;
    case RegArea_Trace:
        // "示波器数据监视" starts checked, so trace answers pass unless the user unticks it.
        shown = m_oscWatch;
        break;
    default:
        return false;
    }
    return shown && !(m_onlyError && errorCode == 0);
}

QString CommuFunc::errorCodeText(int errorCode)
{
    switch (errorCode) {
    case 0:
        return tr("无错误");
    case 1:
        return tr("功能代码错误   FUNCCODE_ERROR");
    case 2:
        return tr("内存地址错误   MEMADRES_ERROR");
    case 3:
        return tr("模式/数据类型错误   MODETYPE_ERROR");
    case 4:
        return tr("数据帧长度不正确   DATANUMB_ERROR");
    case 5:
        return tr("访问限制错误   LMITACCS_ERROR");
    case 6:
        return tr("设置值范围外错误  RANGOUTS_ERROR");
    case 7:
        return tr("数据匹配错误   DATAADJT_ERROR");
    case 8:
        return tr("条件错误   CONDTION_ERROR");
    case 9:
        return tr("处理冲突错误   COMPETON_ERROR");
    case 16:
        return tr("轴指定错误   SELAXIS_ERROR");
    case 4097:
        return tr("下位机超时未响应");
    case 4098:
        return tr("CRC校验错误");
    case 4099:
        return tr("设备号不一致");
    default:
        return QString();
    }
}

// Queues one line for the next flush and does not touch the widget, so a burst of answers costs no
// layout. The text may contain line feeds, each of which adds a paragraph to the count.
void CommuFunc::appendLogLine(const QString &text, int pointSize, const QColor &foreground, const QColor &background)
{
    S_CommuLogLine line;
    // Lines of one colour share one format: building a format costs more than the line.
    const S_CommuLogLine *last = m_pendingLines.isEmpty() ? nullptr : &m_pendingLines.constLast();
    if (last && ownTextColour(last->format) == foreground && last->format.background().color() == background &&
        last->format.fontPointSize() == pointSize) {
        line.format = last->format;
    } else {
        // The line keeps its own colour; it is drawn as the theme can show it when written
        // (black would not read on the dark theme).
        line.format = themeTextFormat(foreground, QString());
        line.format.setForeground(QBrush(foreground));
        line.format.setBackground(QBrush(background));
        line.format.setFontPointSize(pointSize);
    }
    line.text = text;
    m_pendingBlocks += blockCount(text);
    m_pendingLines.append(line);
    // Lines whose paragraphs the newer ones push out of the log at the next flush are dropped
    // now: the log ends up the same, and a busy link cannot grow the list without bound.
    while (m_pendingLines.size() > 1 && m_pendingBlocks - blockCount(m_pendingLines.first().text) >= LogBlockLimit) {
        // For example, with a limit of 1000 and 1003 pending paragraphs, a first line of two
        // leaves 1001 and goes; another of two would leave 999 and stays. The newest line is kept
        // even if it exceeds the limit alone.
        m_pendingBlocks -= blockCount(m_pendingLines.first().text);
        m_pendingLines.removeFirst();
    }
}

// Queues one answer as a group of lines. The line feed at the end of the last one makes a blank
// paragraph between entries, so a good answer takes four paragraphs and a failed write five,
// because it lists the values as well as the error.
void CommuFunc::logEntry(bool write, const VirtualAddrCell &addr, const S_RegResult &rs, const QString &values)
{
    const QString header = write ? tr("Write|轴：%1 功能区：%2 时间戳：%3 等待时间：%4ms 耗时 %5ms")
                                 : tr("Read|轴：%1 功能区：%2 时间戳：%3 等待时间：%4ms 耗时 %5ms");
    // All arguments go in with one arg() call, which replaces the markers in a single pass, so a
    // percent sign inside an argument is not taken for a marker.
    const QString headerText = header.arg(QString::number(addr.axis), g_RegAreaNames.value(addr.area), rs.time,
                                          QString::number(rs.queueWaitMs), QString::number(rs.answerMs));
    const QString address = (write ? tr("写入地址:%1") : tr("读取地址:%1")).arg(addressText(addr.index));
    const QColor transparent(Qt::transparent);
    const QColor black(QStringLiteral("black"));
    const QColor red(QStringLiteral("red"));
    if (rs.errorCode == 0) {
        appendLogLine(headerText, kLogPointSize, black, transparent);
        appendLogLine(address, kLogPointSize, black, transparent);
        appendLogLine((write ? tr("写入值:%1\n") : tr("返回值:%1\n")).arg(values), kLogPointSize, black, transparent);
        return;
    }
    appendLogLine(headerText, kLogPointSize, write ? QColor(255, 182, 193) : red, transparent);
    appendLogLine(address, kLogPointSize, red, transparent);
    if (write)
        appendLogLine(tr("写入值:%1").arg(values), kLogPointSize, red, transparent);
    appendLogLine(tr("错误码:%1\n").arg(errorCodeText(rs.errorCode)), kLogPointSize, red, transparent);
}

// Frame types 1 and 2 give one entry under the first address with all values; types 3 and 4 work
// address by address, each entry with its own value. The even types are logged as writes, and
// other types are ignored.
void CommuFunc::slot_DataFrameReceived(S_RegResult rs)
{
    switch (rs.frameType) {
    case 1:
    case 2: {
        if (rs.addrList.isEmpty())
            return;
        const VirtualAddrCell addr = rs.addrList.first();
        if (!isFrameShown(addr.area, rs.errorCode))
            return;
        logEntry(rs.frameType == 2, addr, rs, hexList(rs.valueList));
        return;
    }
    case 3:
    case 4:
        for (int i = 0; i < rs.addrList.size(); ++i) {
            const VirtualAddrCell &addr = rs.addrList.at(i);
            if (!isFrameShown(addr.area, rs.errorCode))
                return;
            // Fewer values than addresses leave the value text empty instead of reading past the
            // list.
            const QList<quint32> value = i < rs.valueList.size() ? QList<quint32>{rs.valueList.at(i)} : QList<quint32>();
            logEntry(rs.frameType == 4, addr, rs, hexList(value));
        }
        return;
    default:
        return;
    }
}

// Adds up ticks until the flush period is reached and flushes on the tick after. With a period of
// 1000 and ticks of 300, four ticks bring 1200 and the fifth flushes; that tick's own time is not
// counted.
void CommuFunc::slot_appTimeout(int ms)
{
    if (m_elapsedMs < m_flushPeriodMs) {
        m_elapsedMs += ms;
        return;
    }
    m_elapsedMs = 0;
    flush();
}

// writePendingLines() leaves the queue as it is, so the list and its paragraph count are cleared
// here together, after writing. Clearing one without the other would spoil the trimming of later
// lines.
void CommuFunc::flush()
{
    writePendingLines();
    refreshTaskGrid();
    m_pendingLines.clear();
    m_pendingBlocks = 0;
}

void CommuFunc::writePendingLines()
{
    if (m_pendingLines.isEmpty())
        return;
    QPlainTextEdit *log = m_form->plainTextEdit_receive;
    QScrollBar *bar = log->verticalScrollBar();
    // Taken before the edit, which changes the maximum: the view follows new lines only if it
    // already stood at the end, so scrolling back to read is not disturbed.
    const bool atBottom = bar->value() >= bar->maximum();
    QTextDocument *document = log->document();
    // One edit for the whole batch: each line a new paragraph in its own format, as appending
    // them one by one would give, with a single layout pass and trim to the block limit.
    const bool undo = document->isUndoRedoEnabled();
    // Keeps this edit off the undo stack; turning it off also drops the history collected so far.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    // Paragraphs the batch pushes past the cap go first, in one removal, instead of one by one
    // behind each insertion.
    const int excess = document->blockCount() + m_pendingBlocks - LogBlockLimit;
    // With a limit of 1000, 900 paragraphs shown and 150 pending, excess is 50 and the first 50
    // go, leaving 850 + 150 = 1000. With 1000 pending, excess is 900, so the whole text is
    // replaced.
    if (!document->isEmpty() && excess >= document->blockCount()) {
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        cursor.setBlockFormat(QTextBlockFormat());
    } else if (!document->isEmpty() && excess > 0) {
        cursor.movePosition(QTextCursor::Start);
        // Block numbers start at 0, so the start of block number excess is the end of what must
        // go; for 50, blocks 0 to 49 are removed.
        cursor.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    // Asked after the removal. An empty document still has one paragraph, and the first line goes
    // into that; a new block would leave a blank line at the top.
    bool empty = document->isEmpty();
    const QString theme = currentTheme();
    QTextCharFormat format;
    for (const S_CommuLogLine &line : qAsConst(m_pendingLines)) {
        // Lines of one colour share their format, so the readable colour is worked out once.
        if (ownTextColour(format) != ownTextColour(line.format) || format.background() != line.format.background() ||
            format.fontPointSize() != line.format.fontPointSize()) {
            format = line.format;
            // The queued format keeps the original colour; only this copy is adapted to the theme
            // in force at the time of writing.
            format.setForeground(themeReadable(ownTextColour(line.format), theme));
        }
        if (empty) {
            cursor.setCharFormat(format);
            empty = false;
        } else {
            cursor.insertBlock(QTextBlockFormat(), format);
        }
        cursor.insertText(line.text, format);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(undo);
    if (atBottom)
        bar->setValue(bar->maximum());
}

void CommuFunc::refreshTaskGrid()
{
    TaskManager *tasks = DeviceParts::taskManager(this);
    const S_TaskManagerState state = tasks ? tasks->getThreadStates() : S_TaskManagerState();
    // A missing channel reads as idle; an id outside the table shows an empty name.
    const auto taskName = [](const QList<S_TaskThreadState> &channel, int axis) {
        const int id = axis < channel.size() ? channel.at(axis).task : int(Task_Idle);
        return g_DriveTaskMap.value(id).name;
    };
    for (int axis = 0; axis < m_axisStateLabels.size(); ++axis) {
        const QList<QLabel *> &labels = m_axisStateLabels.at(axis);
        labels.at(0)->setText(tr("轴%1").arg(axis));
        labels.at(1)->setText(taskName(state.channelA, axis));
        labels.at(2)->setText(taskName(state.channelB, axis));
    }
}

void CommuFunc::on_pushButton_clear_clicked()
{
    // Empties only what is shown; lines still queued appear at the next flush.
    m_form->plainTextEdit_receive->clear();
}

// The two time shares come as fractions: 0.25 is shown as 25%. The counts are shown as they come.
void CommuFunc::updateBandwidth(double culTimePer, double culTimeMax, int rw, int rwmax)
{
    const QString share = QStringLiteral("%1:%2%");
    const QString count = QStringLiteral("%1:%2次");
    m_form->label_bandwith->setText(share.arg(tr("当前带宽占用："), QString::number(culTimePer * 100, 'g', 6)));
    m_form->label_bandwithtop->setText(share.arg(tr("峰值带宽占用："), QString::number(culTimeMax * 100, 'g', 6)));
    m_form->label_numRwPerS->setText(count.arg(tr("每秒最大收发："), QString::number(rwmax)));
    m_form->label_numrwsec->setText(count.arg(tr("当前每秒收发："), QString::number(rw)));
}

// Checks a manual request typed by the user and converts it; axis and size are decimal, index and
// value hexadecimal, so index 10 means register 16. A null value marks a read and skips the value
// test. On failure out stays untouched, and a null out makes the call a pure check.
bool CommuFunc::parseManualRequest(const QString &axis, int area, const QString &index, const QString &size,
                                   const QString *value, ManualRequest *out)
{
    bool axisOk = false, indexOk = false, sizeOk = false, valueOk = true;
    const uint a = axis.toUInt(&axisOk, 10);
    const uint i = index.toUInt(&indexOk, 16);
    const uint n = size.toUInt(&sizeOk, 10);
    const uint v = value ? value->toUInt(&valueOk, 16) : 0;
    if (!axisOk || !indexOk || !sizeOk || !valueOk || (n != 2 && n != 4))
        return false;
    // Two bytes hold at most 0xFFFF: the input 12345 is 0x12345 and needs size 4.
    if (n == 2 && v > 0xFFFF)
        return false;
    // Bits that do not fit the address would be lost and the request would reach another register,
    // so such input is refused here.
    if (!BusAddress::namesExactly(a, area, i))
        return false;
    if (out) {
        out->axis = quint8(a);
        out->area = area;
        out->index = i;
        out->dataLen = quint8(n);
        out->value = v;
    }
    return true;
}

// Fills the result box from one finished request. An error shows the code's text and no value, a
// write just a confirmation, and a read the first value in hexadecimal without prefix.
void CommuFunc::showManualResult(QTextBrowser *box, const S_RegResult &rs, bool write)
{
    const QString time = rs.time;
    const QString wait = QString::number(rs.queueWaitMs);
    const QString cost = QString::number(rs.answerMs);
    if (rs.errorCode != 0) {
        box->setText(QStringLiteral("返回: \n Error:%1 \n ReturnTime:%2 \n TimeWaite:%3 \n TimeCost:%4")
                         .arg(g_MemobusErrorTexts.value(rs.errorCode), time, wait, cost));
    } else if (write) {
        box->setText(QStringLiteral("返回: \n OK! \n ReturnTime:%1 \n TimeWaite:%2 \n TimeCost:%3").arg(time, wait, cost));
    } else {
        box->setText(QStringLiteral("返回: \n Value:%1 \n ReturnTime:%2 \n TimeWaite:%3 \n TimeCost:%4")
                         .arg(QString::number(rs.valueList.value(0), 16), time, wait, cost));
    }
}

void CommuFunc::manualRead()
{
    sendManual(false);
}

void CommuFunc::manualWrite()
{
    sendManual(true);
}

// Common path of both manual buttons: read the matching input fields, parse, send, wait, show.
// Each way out writes into the same result box, so the user sees an outcome for each click.
void CommuFunc::sendManual(bool write)
{
    CommuWin *w = m_form;
    QTextBrowser *box = write ? w->textBrowser_write_result : w->textBrowser_read_result;
    const QString value = w->lineEdit_write_value->text();
    ManualRequest r;
    const bool ok =
        write ? parseManualRequest(w->lineEdit_write_axis->text(), w->comboBox_write_area->currentData().toInt(),
                                   w->lineEdit_write_paraIndex->text(), w->lineEdit_write_dataSize->text(), &value, &r)
              : parseManualRequest(w->lineEdit_read_axis->text(), w->comboBox_read_area->currentData().toInt(),
                                   w->lineEdit_read_paraIndex->text(), w->lineEdit_read_dataSize->text(), nullptr, &r);
    if (!ok) {
        box->setText(tr("返回: \n Error:格式不正确！"));
        return;
    }
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    const VirtualAddrCell cell(r.axis, r.area, int(r.index), 0);
    QSharedPointer<RegTaskFuture> future;
    // future stays null without a node, and the node itself may hand back none; both cases end in
    // the error text at the bottom.
    if (node)
        future = write ? node->WriteConRegister42(cell, r.dataLen, {r.value}, CommuIF::DFPriority_Normal, ManualFrameMs)
                       : node->ReadConRegister42(cell, r.dataLen, 1, CommuIF::DFPriority_Normal, ManualFrameMs);
    // The GUI waits here for the answer, as long as a person waits for a button's result.
    if (future && future->WaitFinished(ManualWaitMs, 0)) {
        showManualResult(box, future->getResult(), write);
        return;
    }
    // An earlier answer must not stay on screen as if it were this one's. A write a running
    // transfer refused says so.
    const QString noAnswer = g_MemobusErrorTexts.value(NOANSWER_ERROR);
    // writeFailure() is asked only if a node was there and handed out no future for a write; a
    // wait that ran out or a missing node shows the plain no-answer text.
    box->setText(QStringLiteral("返回: \n Error:%1").arg(write && node && !future ? writeFailure(noAnswer) : noAnswer));
}

// Ticking pause passes false to the task manager and unticking passes true; nothing is switched if
// the monitor task does not exist.
void CommuFunc::pauseMonitor(bool pause)
{
    TaskManager *tasks = DeviceParts::taskManager(this);
    if (tasks && tasks->getTask(Task_Monitor))
        tasks->switchWatchThread(!pause);
}
