// The black-box tab of the alarm window's pane: configuration, reading and CSV export.
#include "app/api/Dialogs.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "devicelib/registers/RegisterCell.h"
#include "functions/monitor/alarm/AlarmTime.h"
#include "functions/monitor/alarm/ErrorFuncForm.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/monitor/blackbox/BlackBoxBlock.h"
#include "functions/monitor/blackbox/BlackBoxCsv.h"
#include "functions/monitor/common/DeviceParts.h"
#include "platform/files/GuardedFile.h"
#include "tasks/core/TaskManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

namespace {

// Passed as the wait to the settings read, the settings write and both trace reads below.
constexpr int kWaitMs = 5000;
constexpr auto kPriority = CommuIF::DFPriority_Normal;

} // namespace

// Runs once from the constructor, after the alarm table and the two settings cells have been
// fetched, because the alarm list and the bindings are made from them. A second run would add
// every list entry again.
void ErrorAxisFunc::initBlackBox()
{
    ErrorFuncForm &f = *m_form;
    for (QWidget *w : {static_cast<QWidget *>(f.checkBox_BlackBoxSwitch), static_cast<QWidget *>(f.comboBox_triggerMode),
                       static_cast<QWidget *>(f.comboBox_lockMode), static_cast<QWidget *>(f.comboBox_errorCode)})
        w->setEnabled(true);
    f.comboBox_triggerMode->addItem(tr("任意警报触发"), 0);
    f.comboBox_triggerMode->addItem(tr("指定警报触发"), 1);
    f.comboBox_lockMode->addItem(tr("报警前十次"), 0);
    f.comboBox_lockMode->addItem(tr("报警前后五次"), 1);
    f.comboBox_lockMode->addItem(tr("报警后十次"), 2);
    // The alarm's table key goes in as item data, since its position in the list is not its code.
    for (auto it = m_alarmTable.cbegin(); it != m_alarmTable.cend(); ++it) {
        S_AlarmText text;
        text.fromAlarmDef(it.value());
        f.comboBox_errorCode->addItem(text.titleText, int(it.key()));
    }

    QTableWidget *table = f.tableWidget_blackBox;
    table->setColumnCount(BlackBoxBlock::Samples);
    table->setRowCount(BlackBoxBlock::Rows);
    QStringList columns;
    for (int c = 1; c <= BlackBoxBlock::Samples; ++c)
        columns << QString::number(c);
    table->setHorizontalHeaderLabels(columns);
    QStringList rows;
    // The titles are plain strings held by BlackBoxBlock, so they are looked up here under this
    // class's translation context.
    for (const char *title : BlackBoxBlock::RowTitles)
        rows << QCoreApplication::translate("ErrorAxisFunc", title);
    table->setVerticalHeaderLabels(rows);
    for (int r = 0; r < BlackBoxBlock::Rows; ++r) {
        for (int c = 0; c < BlackBoxBlock::Samples; ++c) {
            // The items are made once so that a later read just replaces their text. ItemIsEnabled
            // alone leaves a cell neither selectable nor editable.
            auto *item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled);
            table->setItem(r, c, item);
        }
    }

    connect(f.pushButton_readData, &QPushButton::clicked, this, &ErrorAxisFunc::slot_regflashBlackBoxData);
    connect(f.pushButton_csv, &QPushButton::clicked, this, &ErrorAxisFunc::slot_saveBlackBoxData);
    connect(f.pushButton_readSetting, &QPushButton::clicked, this, &ErrorAxisFunc::slot_reflashBlackBoxConfig);
    connect(f.pushButton_writeSetting, &QPushButton::clicked, this, &ErrorAxisFunc::slot_setBlackBox);

    // Pn640: switch bit 0, trigger bit 1, latch bits 4-7; Pn641: the alarm code.
    m_blackBox = new RegisterForm(this);
    // The form object exists even when a cell is missing, so the slots can use m_blackBox without
    // a test; it then has no bound fields and words() has none to offer.
    if (m_config && m_configCode) {
        // The last two arguments are the first bit and the width. Switch on (1), trigger mode 1 (1
        // << 1 = 2) and latch mode 2 (2 << 4 = 0x20) together make 0x23.
        m_blackBox->bind(f.checkBox_BlackBoxSwitch, m_config, f.checkBox_BlackBoxSwitch->text(), 0, 1);
        m_blackBox->bind(f.comboBox_triggerMode, m_config, tr("触发模式"), 1, 1);
        m_blackBox->bind(f.comboBox_lockMode, m_config, tr("锁存模式"), 4, 4);
        m_blackBox->bind(f.comboBox_errorCode, m_configCode, tr("指定警报"), 0, 16);
    }
    // Read when the window opens and whenever the link comes up.
    m_blackBox->follow(DeviceParts::commuNode(this).data());
}

// Returns false without any traffic when the node or either cell is missing, so the caller reports
// that like a failed read.
bool ErrorAxisFunc::readBlackBoxConfig()
{
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    if (!node || !m_config || !m_configCode)
        return false;
    // The answers fill the controls through the form.
    return node->ReadRegCellListBlock({m_config, m_configCode}, false, kPriority, kWaitMs);
}

void ErrorAxisFunc::slot_reflashBlackBoxConfig()
{
    if (readBlackBoxConfig()) {
        // The user asked for the drive's settings: they replace any entry.
        m_blackBox->showDriveValues();
        ZKapi::Dialogs::information(dialogParent(), tr("完成"), tr("读取成功!"));
    } else {
        ZKapi::Dialogs::critical(dialogParent(), tr("错误"), tr("读取失败!"));
    }
}

void ErrorAxisFunc::slot_setBlackBox()
{
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    // What the drive holds is read first; bits and fields nobody changed go back as they were.
    // A user's action: a lost answer costs one answer time, not the read's own limit.
    {
        // The braces limit this object's life to readMissing; it is gone again before the write
        // starts.
        const CommuNode::ActionWaits action;
        m_blackBox->readMissing(kWaitMs);
    }
    QStringList missing;
    const QList<QPair<RegisterCell *, quint32>> words = m_blackBox->words(&missing);
    // Nothing is written unless every bound field has a value and there is at least one word to
    // send. The reason is added on a second line when refusalText gives one.
    if (!missing.isEmpty() || words.isEmpty()) {
        const QString why = RegisterForm::refusalText(missing);
        ZKapi::Dialogs::critical(dialogParent(), tr("错误"),
                                 why.isEmpty() ? tr("配置失败!") : tr("配置失败!") + QLatin1Char('\n') + why);
        return;
    }
    // The write, and where its answer was lost the read-back that settles it, on the task
    // manager's worker while this thread serves events: a close meanwhile deletes this window.
    struct Result
    {
        // Starts as Unknown, so work that never ran to its end is not reported as a success or a
        // refusal.
        CommuNode::WriteOutcome outcome = CommuNode::WriteOutcome::Unknown;
        QString failure;
    };
    // Held by both the lambda and this frame, so the work can still store its outcome whichever of
    // the two ends first.
    const auto result = std::make_shared<Result>();
    // The lambda does not capture this: it may still be running when the window is deleted.
    // Whatever it needs must be captured by value, as node, words and result are.
    const auto work = [node, words, result] {
        if (!node) {
            result->outcome = CommuNode::WriteOutcome::Refused;
        } else if (node->WriteRegCellListBlock(words, true, kPriority, kWaitMs)) {
            result->outcome = CommuNode::WriteOutcome::Taken;
        } else {
            // The text is made right after the failed write and on the same thread, before
            // settleWrite does its own reading. It is shown just when the outcome turns out to be
            // neither Taken nor Unknown.
            result->failure = writeFailure(tr("配置失败!"));
            result->outcome = node->settleWrite(words);
        }
        return int(result->outcome);
    };
    // runServed lets events through, so this object may be deleted before it returns. No member
    // may be touched after the call until self has been tested.
    const QPointer<ErrorAxisFunc> self(this);
    // Without a task manager the same work runs in place, and the GUI thread waits for it.
    if (TaskManager *tasks = DeviceParts::taskManager(this))
        tasks->runServed(work, int(CommuNode::WriteOutcome::Unknown));
    else
        work();
    if (!self)
        return;
    switch (result->outcome) {
    // Reached by an acknowledged write and also by a lost answer that the read-back settled. The
    // form is told here alone that its words are now the drive's.
    case CommuNode::WriteOutcome::Taken:
        m_blackBox->wordsWritten(words);
        ZKapi::Dialogs::information(dialogParent(), tr("完成"), tr("配置成功!"));
        break;
    case CommuNode::WriteOutcome::Unknown:
        ZKapi::Dialogs::warning(dialogParent(), tr("错误"), tr("驱动器未应答，配置是否生效未知!"));
        break;
    // A node that had already gone leaves no failure text, so the general message stands in for
    // it.
    default:
        ZKapi::Dialogs::critical(dialogParent(), tr("错误"), result->failure.isEmpty() ? tr("配置失败!") : result->failure);
        break;
    }
}

// Reads one axis's block in two halves, decodes it and then fills the labels and the table. The
// widgets are touched after a complete decode, so a failed read leaves the earlier data on show.
void ErrorAxisFunc::slot_regflashBlackBoxData()
{
    const QPointer<CommuNode> node = DeviceParts::commuNode(this);
    BlackBoxBlock block;
    bool ok = false;
    if (node) {
        const S_ServoBaseInfo info = node->getServoBaseInfo();
        // The blocks follow the trace buffer, one per axis, always addressed as axis 0.
        const uint start = (uint(quint16(info.maxTrcBuffSize)) + 426u * axis) % 65536u;
        // Both start addresses wrap at 16 bits. With a buffer size of 65000, axis 2 starts at
        // (65000 + 852) % 65536 = 316, and its second half lies HalfWords further on.
        const uint second = (start + BlackBoxBlock::HalfWords) % 65536u;
        QList<quint32> halves[2];
        const uint starts[2] = {start, second};
        // A half that is skipped after a missing answer keeps false here, which makes the whole
        // read count as failed.
        bool read[2] = {false, false};
        for (int h = 0; h < 2; ++h) {
            VirtualAddrCell addr(0, RegArea_Trace, int(starts[h]));
            read[h] = node->ReadOneParmBlock(halves[h], addr, 2, BlackBoxBlock::HalfWords, kPriority, kWaitMs);
            // A drive that left the first half unanswered is not waited for a second time.
            if (!CommuNode::lastCallAnswered())
                break;
        }
        // Axes 0 to 3 are scaled by their own maximum speed and torque, higher ones by those of
        // axis 0.
        const int a = axis < 4 ? axis : 0;
        // The order matters: decode runs after both flags are known to be true, so it never gets a
        // half that was not read.
        ok = read[0] && read[1] &&
             BlackBoxBlock::decode(BlackBoxBlock::fromHalves(halves[0], halves[1]), quint16(info.maxSpeed[a]),
                                   quint16(info.maxTorque[a]), &block);
    }
    if (!ok) {
        ZKapi::Dialogs::critical(dialogParent(), tr("错误"), tr("读取失败!"));
        return;
    }

    QString runMode;
    if (DeviceModel *model = getDeviceModel()) {
        // The mode's name comes from the Pn000 field that starts at bit 4. The search ends at the
        // first such field; a value without an option there, or a missing model, leaves the name
        // empty.
        const S_RegDef pn000 = model->getRegDef(RegArea_Pn, 0);
        for (auto it = pn000.BitOptionList.cbegin(); it != pn000.BitOptionList.cend(); ++it) {
            if (it.value().Start != 4)
                continue;
            const auto option = it.value().ValueList.constFind(block.runMode);
            if (option != it.value().ValueList.cend())
                runMode = option.value().getName();
            break;
        }
    }
    S_AlarmText alarm;
    alarm.fromAlarmDef(tableEntry(block.alarmCode));
    m_form->label_servoMode->setText(tr("驱动器运行模式:%1").arg(runMode));
    m_form->label_blackBoxErrorCode->setText(tr("报警代码:%1").arg(alarm.titleText));
    // The stamp counts tenths of a second: 36610 is shown as 1h:1m:1s.
    m_form->label_blackBoxTimeStamp->setText(tr("时间戳:%1").arg(alarmRunTimeText(block.timeStamp)));
    QTableWidget *table = m_form->tableWidget_blackBox;
    for (int r = 0; r < BlackBoxBlock::Rows; ++r) {
        for (int c = 0; c < BlackBoxBlock::Samples; ++c) {
            if (QTableWidgetItem *item = table->item(r, c))
                item->setText(block.cells.at(r).at(c));
        }
    }
    ZKapi::Dialogs::information(dialogParent(), tr("完成"), tr("读取成功!"));
}

// Exports the table widget's present contents and does not read the drive, so the file matches
// what is on screen; before the first read those cells are empty.
void ErrorAxisFunc::slot_saveBlackBoxData()
{
    const QString name =
        ZKapi::Dialogs::getSaveFileName(m_top, tr("黑匣子数据"), ZKapi::Dialogs::startPath(QString(), QStringLiteral("BlackBox.csv")),
                                        tr("csv文件(*.csv)"));
    // An empty name means the user cancelled, which is not reported as an error.
    if (name.isEmpty())
        return;
    if (!BlackBoxCsv::write(name, m_form->tableWidget_blackBox))
        ZKapi::Dialogs::critical(m_top, tr("错误"),
                                 GuardedFile::failureText(tr("文件保存失败！"), GuardedFile::lastFailure()));
}
