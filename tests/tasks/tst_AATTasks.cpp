// The first-generation auto-tuning tasks (without and with the host's reference) against the
// simulated drive's auto-tuning modes: run condition, configuration with the moving-distance
// box, the progress walk, failures with their result codes, stop and the result dialog.
#include "tasks/dialogs/TaskRunDialogs.h"
#include "device/widgets/FormFields.h"
#include "tasks/tuning/aat/AATDistanceSetBox.h"
#include "tasks/tuning/aat/AATStatusTexts.h"
#include "tasks/tuning/aat/AATTask.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/TaskSteps.h"
#include "tests/tasks/TuningRig.h"

#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTreeWidget>

#include <future>

namespace {

using OpWrite = taskrig::OpWrite;
using Writes = QList<OpWrite>;
using Refusal = SimTaskMotion::Refusal;
using tuningrig::describe;

// The writes of one operation register among `writes`.
Writes only(const Writes &writes, int index)
{
    // Keeps the order of the writes. A register that was not written gives an empty list, which
    // some tests ask for.
    Writes out;
    for (const OpWrite &w : writes)
        if (w.index == index)
            out.append(w);
    return out;
}

// Accepts the description and the settings dialog (with a moving range), rejects the rest.
struct ConfigAnswers : DialogAnswers
{
    // In thousands of pulses: 10 is shown as 10000 pulses and written to the drive as 10.
    int distance = 10;
    // Stays -1 if no condition dialog was shown, which differs from a dialog with 0 rows.
    int conditionRows = -1;
    bool acceptCondition = false;
    bool acceptSetting = true;
    QString settingTitle;
    ConfigAnswers()
    {
        // Called in place of the user for each dialog; the return value is what the dialog's exec
        // gives. The lambda holds `this`, so the object must stay where it was made: a copy would
        // still fill in the first one.
        onExec = [this](QDialog *d) {
            if (qobject_cast<FunctionDescription *>(d))
                return int(QDialog::Accepted);
            if (qobject_cast<FunctionCondition *>(d)) {
                conditionRows = tuningrig::conditionRows(d);
                return acceptCondition ? int(QDialog::Accepted) : int(QDialog::Rejected);
            }
            if (auto *setting = qobject_cast<FunctionSetting *>(d)) {
                if (!acceptSetting)
                    return int(QDialog::Rejected);
                // The moving distance is the fourth editor. The cast leaves a dialog with another
                // editor there untouched, and settingTitle then stays empty.
                if (auto *box = qobject_cast<AATDistanceSetBox *>(setting->editor(3))) {
                    settingTitle = box->title();
                    box->spinBox()->setValue(distance);
                }
                // The answer is given without a button being pressed, so the values are confirmed
                // by hand before the dialog counts as accepted.
                setting->confirm();
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        };
    }
};

} // namespace

// The tests share one rig pointer, which each test that needs a drive fills anew. The tests of the
// distance box and its texts work without a drive and leave it empty.
class tst_AATTasks : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void distanceBox_data();
    void distanceBox();
    void distanceTexts();

    void runCondition_data();
    void runCondition();
    void configuration_data();
    void configuration();

    void tuneToTheEnd();
    void failures_data();
    void failures();
    void servoOffAndFinishInOneStep();
    void commandsAndStop_data();
    void commandsAndStop();
    void statusLockMiss();

    void hostReferenceWalk();
    void hostReferenceQuietCodes();

private:
    // A member and not a local, so that cleanup() can stop the tasks even when a failed check has
    // left the test early.
    std::unique_ptr<TuningRig> r;
    // Started task of the rig, configured and with its state followed.
    AATTask *startedTask(int id, int axis, int polls = 1, int outcome = 1, int resultCode = 0);
    // Holds the axis lock (inside the description dialog of a run-condition check) while `f` runs.
    void underAxisLock(AATTask *task, int axis, const std::function<void()> &f);
};

void tst_AATTasks::cleanup()
{
    // The tasks are stopped while the drive is still there, then the rig goes, and the deletions
    // it left for later are carried out last. The pointer is null after a test without a drive.
    if (r && r->manager)
        r->manager->stopAllTask(false);
    r.reset();
    rig::flushDeferredDeletes();
}

// Gives nullptr for whatever goes wrong and leaves the check to the caller: QVERIFY returns from
// the function it stands in, which would not end the test from here.
AATTask *tst_AATTasks::startedTask(int id, int axis, int polls, int outcome, int resultCode)
{
    r.reset(new TuningRig(2));
    const quint32 mode = id == Task_AdvTuningNoHost ? SimAutoTuning::AutoTune : SimAutoTuning::RefAutoTune;
    // Set before the start, so the first step of the task already meets this script. The script
    // takes the outcome before the polls, the reverse of this function's parameters.
    r->autoTuning->setScript(mode, {outcome, polls, resultCode, 1, 1});
    if (!r->startTuning())
        return nullptr;
    auto *task = qobject_cast<AATTask *>(r->manager->getTask(id));
    if (!task)
        return nullptr;
    if (r->manager->startTask(axis, id) != QString())
        return nullptr;
    return task;
}

void tst_AATTasks::underAxisLock(AATTask *task, int axis, const std::function<void()> &f)
{
    // The condition check reads Pn000 with the axis lock held (its dialogs run without it).
    r->drive->addBehaviour(std::make_shared<ReadProbe>(axis, 0x000, f), true);
    DialogAnswers answers;
    // The description is accepted, a condition box that may follow is not.
    int shown = 0;
    // Counts the dialogs: the first is accepted, later ones are rejected. Capturing the local by
    // reference holds because the check ends before this function does.
    answers.onExec = [&shown](QDialog *) { return int(++shown == 1 ? QDialog::Accepted : QDialog::Rejected); };
    QString error;
    // The result does not matter. The call is made for its read of Pn000, where the probe runs `f`
    // once.
    task->uiCheckRunCondition(axis, error);
}

// The spin box counts thousands of pulses, the pulse field is that times 1000, and the rotation is
// the pulses divided by 2 to the power of the encoder bits. The word is the spin box number
// itself.
void tst_AATTasks::distanceBox_data()
{
    QTest::addColumn<quint32>("pnF03");
    QTest::addColumn<int>("spin");
    QTest::addColumn<QString>("pulses");
    QTest::addColumn<QString>("rotation");
    QTest::addColumn<quint32>("word");
    QTest::addColumn<QString>("resolution");

    // 131000 / 131072 = 0.99945, rounded to two decimals.
    QTest::newRow("17 bits, 131") << 17u << 131 << "131000" << "1.00" << 131u << "编码器分辨率 :131072 [pulse/rev]";
    // 130000 / 131072 is 0.9918, shown as 0.99.
    QTest::newRow("17 bits, 130") << 17u << 130 << "130000" << "0.99" << 130u << "编码器分辨率 :131072 [pulse/rev]";
    // -5000 / 1048576 is -0.0048: rounding leaves zero but keeps the sign. The word is -5 in
    // 32-bit two's complement.
    QTest::newRow("negative range") << 20u << -5 << "-5000" << "-0.00" << 0xFFFFFFFBu
                                    << "编码器分辨率 :1048576 [pulse/rev]";
    // Only the low five bits count; 31 needs more than an int.
    QTest::newRow("31 bits") << 31u << 99990 << "99990000" << "0.05" << 99990u << "编码器分辨率 :2147483648 [pulse/rev]";
    // 0x114 & 0x1F is 0x14, or 20 bits, so the resolution is the same as for a plain 20.
    QTest::newRow("high bits ignored") << 0x114u << 1 << "1000" << "0.00" << 1u << "编码器分辨率 :1048576 [pulse/rev]";
    // 2 to the power of 0 is 1, so the division stays defined and 3000 pulses are 3000 turns.
    QTest::newRow("zero: one pulse a turn") << 0u << 3 << "3000" << "3000.00" << 3u << "编码器分辨率 :1 [pulse/rev]";
    // The spin box cuts 120000 to 99990, and the other fields follow the cut number: 99990000 /
    // 1048576 is 95.36.
    QTest::newRow("beyond the range") << 20u << 120000 << "99990000" << "95.36" << 99990u
                                      << "编码器分辨率 :1048576 [pulse/rev]";
    QTest::newRow("below the range") << 20u << -120000 << "-99990000" << "-95.36" << quint32(-99990)
                                     << "编码器分辨率 :1048576 [pulse/rev]";
}

void tst_AATTasks::distanceBox()
{
    QFETCH(quint32, pnF03);
    QFETCH(int, spin);
    QFETCH(QString, pulses);
    QFETCH(QString, rotation);
    QFETCH(quint32, word);
    QFETCH(QString, resolution);
    // The cells belong to a model without a drive behind it, so the raw values set here are what
    // the box gets to see.
    ServoModel model(1, rig::entryTW());
    RegisterCell *f03 = model.getRegisterCell(0, RegArea_Pn, 0xF03);
    RegisterCell *distance = model.getRegisterCell(0, RegArea_Op, AATTask::kDistanceRegister);
    QVERIFY(f03 && distance);
    f03->setRegRawValueAndState(0, pnF03, 2);
    distance->setRegRawValueAndState(0, 7, 2);
    AATDistanceSetBox box(f03, distance);
    QCOMPARE(box.resolutionLabel()->text(), resolution);
    // Loading has to fill the dependent field too: the 7 in the cell becomes 7000 pulses without
    // any edit.
    box.loadFromCell();
    QCOMPARE(box.spinBox()->value(), 7);
    QCOMPARE(box.pulsesEdit()->text(), QStringLiteral("7000"));
    // The resolution was taken when the box was made.
    f03->setRegRawValueAndState(0, 3, 2);
    box.spinBox()->setValue(spin);
    QCOMPARE(box.pulsesEdit()->text(), pulses);
    QCOMPARE(box.rotationEdit()->text(), rotation);
    QCOMPARE(box.settingValue(), word);

    // A range outside the box's own is shown as the drive holds it and given back unedited.
    distance->setRegRawValueAndState(0, quint32(AATDistanceSetBox::kLimit + 10), 2);
    // Loading and typing differ: a typed number beyond the limit is cut, as the rows show, while a
    // loaded one is kept. Confirming the dialog untouched therefore can't change the drive's
    // range.
    box.loadFromCell();
    QCOMPARE(box.spinBox()->value(), AATDistanceSetBox::kLimit + 10);
    QVERIFY(box.spinBox()->property(FormFields::OutsideProperty).toBool());
    QCOMPARE(box.settingValue(), quint32(AATDistanceSetBox::kLimit + 10));
}

void tst_AATTasks::distanceTexts()
{
    // The first argument is in thousands of pulses, the second in encoder bits. 10 at 20 bits is
    // 10000 / 1048576, or 0.0095, shown as 0.01.
    QCOMPARE(AATTask::distanceText(10, 20), QStringLiteral("Distance  10000 pulse "));
    QCOMPARE(AATTask::rotationText(10, 20), QStringLiteral("Rotation 0.01 rev"));
    QCOMPARE(AATTask::rotationText(130, 17), QStringLiteral("Rotation 0.99 rev"));
    QCOMPARE(AATTask::rotationText(-10, 20), QStringLiteral("Rotation -0.01 rev"));
    // 2 to the power of 31 is one more than a signed 32-bit int can hold, hence the comparison
    // with a double.
    QCOMPARE(AATTask::pulsesPerRev(31), 2147483648.0);
    // One table under both names; unlisted codes have no text.
    QCOMPARE(&g_AATResultTexts, &g_AdatStatusTexts);
    QCOMPARE(g_AdatStatusTexts.size(), 14);
    // The sign is part of the key: -5 is listed, 5 is not.
    QCOMPARE(AATTexts::resultText(-5), QStringLiteral("ADAT_J_ERR 惯性识别错误"));
    QCOMPARE(AATTexts::resultText(5), QString());
}

// `accept` is the reply to the condition box and `answer` what the check returns. `rows` counts
// the registers the box lists, with -1 for no box at all.
void tst_AATTasks::runCondition_data()
{
    QTest::addColumn<int>("task");
    QTest::addColumn<quint32>("pn00C");
    QTest::addColumn<quint32>("pn170");
    QTest::addColumn<quint32>("pn000");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("modeMax");

    // Only the lowest hex digit counts for the condition: 0x0100 and 0x1400 end in 0, so nothing
    // has to be changed and no box appears.
    QTest::newRow("21 clear") << int(Task_AdvTuningNoHost) << 0x0100u << 0x1400u << 0x0010u << true << true << -1 << 3;
    // 0x0102 ends in 2, so Pn00C is listed. Accepting the box changes the registers, yet the check
    // still returns false.
    QTest::newRow("21 Pn00C on, accepted") << int(Task_AdvTuningNoHost) << 0x0102u << 0x1400u << 0u << true << false << 1 << 3;
    QTest::newRow("21 both on, refused") << int(Task_AdvTuningNoHost) << 0x0001u << 0x1401u << 0u << false << false << 2 << 3;
    QTest::newRow("22 Pn000 control 1") << int(Task_AdvTuningHost) << 0u << 0u << 0x0010u << true << true << -1 << 3;
    // Only the second hex digit of Pn000 differs from the row above: with 2 there, the highest
    // tuning mode offered falls from 3 to 1.
    QTest::newRow("22 Pn000 control 2") << int(Task_AdvTuningHost) << 0u << 0u << 0x0020u << true << true << -1 << 1;
    QTest::newRow("22 Pn170 on, accepted") << int(Task_AdvTuningHost) << 0u << 0x1401u << 0x0010u << true << false << 1 << 3;
}

void tst_AATTasks::runCondition()
{
    QFETCH(int, task);
    QFETCH(quint32, pn00C);
    QFETCH(quint32, pn170);
    QFETCH(quint32, pn000);
    QFETCH(bool, accept);
    QFETCH(bool, answer);
    QFETCH(int, rows);
    QFETCH(int, modeMax);
    r.reset(new TuningRig(2));
    QVERIFY(r->startTuning());
    auto *t = qobject_cast<AATTask *>(r->manager->getTask(task));
    QVERIFY(t);
    // Set in the drive itself and before the mark, so these values are not among the accesses
    // examined below.
    for (auto [index, value] : {std::pair<int, quint32>{0x00C, pn00C}, {0x170, pn170}, {0x000, pn000}})
        r->drive->setValue(1, RegArea_Pn, index, value);
    ConfigAnswers answers;
    answers.acceptCondition = accept;
    const int from = r->mark();
    QString error;
    QCOMPARE(t->uiCheckRunCondition(1, error), answer);
    QCOMPARE(error, QString());
    QCOMPARE(answers.conditionRows, rows);
    // The mode limit is worked out even when the check returns false, as the rows with a box
    // expect it too.
    QCOMPARE(tasksteps::statusOnceFree([&](bool *ok) { return t->getAATStatus(1, ok); }).modeMax, modeMax);
    // Read through the EEPROM area.
    QCOMPARE(r->accesses(from, RegArea_PnEEPROM, 0xF03, false).size(), 1);
    // Accepting writes both registers even if only one was listed. In the second row Pn00C goes
    // from 0x0102 to 0x0100, and Pn170 is written back as 0x1400. Clearing just the lowest digit
    // keeps the other settings in the word.
    const QList<SimAccess> w00C = r->accesses(from, RegArea_PnEEPROM, 0x00C, true);
    const QList<SimAccess> w170 = r->accesses(from, RegArea_PnEEPROM, 0x170, true);
    const bool written = rows > 0 && accept;
    QCOMPARE(w00C.size(), written ? 1 : 0);
    QCOMPARE(w170.size(), written ? 1 : 0);
    if (written) {
        QCOMPARE(w00C.first().value, pn00C & 0xFFF0u);
        QCOMPARE(w170.first().value, pn170 & 0xFFF0u);
    }
    // Without an accepted box the check must not have written a single register, not just left
    // these two alone.
    QVERIFY(!taskrig::anyWriteSince(*r->drive, from) || written);
}

// A failArea of -1 means no refusal, and failWrite chooses whether the refusal hits a read or a
// write. `error` is the full text expected; it stays empty for a cancelled dialog as well.
void tst_AATTasks::configuration_data()
{
    QTest::addColumn<int>("failArea");
    QTest::addColumn<int>("failIndex");
    QTest::addColumn<bool>("failWrite");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("task");
    QTest::addColumn<quint32>("pn000");
    QTest::addColumn<quint32>("mode"); // Op 0x091 on the drive
    QTest::addColumn<QString>("modeText");

    const int noHost = Task_AdvTuningNoHost;
    const QString standard = QStringLiteral("1H :标准");
    QTest::newRow("accepted") << -1 << 0 << false << false << QString() << noHost << 0u << 1u << standard;
    QTest::newRow("cancelled") << -1 << 0 << false << true << QString() << noHost << 0u << 1u << standard;
    QTest::newRow("first read refused") << int(RegArea_Op) << 0x091 << false << false << "读取当前设置失败! \n" << noHost
                                        << 0u << 1u << standard;
    QTest::newRow("write refused") << int(RegArea_Op) << 0x092 << true << false << "配置参数写入失败! \n" << noHost << 0u
                                   << 1u << standard;
    // Control mode 2 offers modes 0-1 only: the drive's 3, confirmed untouched, goes back as it is.
    QTest::newRow("drive's mode outside the offered ones kept")
        << -1 << 0 << false << false << QString() << int(Task_AdvTuningHost) << 0x0020u << 3u
        << QStringLiteral("3H :防过冲定位专用");
}

void tst_AATTasks::configuration()
{
    QFETCH(int, failArea);
    QFETCH(int, failIndex);
    QFETCH(bool, failWrite);
    QFETCH(bool, cancel);
    QFETCH(QString, error);
    QFETCH(int, task);
    QFETCH(quint32, pn000);
    QFETCH(quint32, mode);
    QFETCH(QString, modeText);
    r.reset(new TuningRig(2));
    QVERIFY(r->startTuning());
    auto *t = qobject_cast<AATTask *>(r->manager->getTask(task));
    QVERIFY(t);
    r->drive->setValue(0, RegArea_Pn, 0xF03, 20);
    r->drive->setValue(0, RegArea_Pn, 0x170, 0x1400);
    r->drive->setValue(0, RegArea_Pn, 0x000, pn000);
    r->drive->setValue(0, RegArea_Op, 0x090, 0);
    r->drive->setValue(0, RegArea_Op, 0x091, mode);
    r->drive->setValue(0, RegArea_Op, 0x095, 0x0002);
    r->drive->setValue(0, RegArea_Mon, 0x705, (1u << 8) | (1u << 13));
    ConfigAnswers answers;
    answers.acceptSetting = !cancel;
    QString check;
    // The check goes first, as in a real start: it takes in Pn000, from which the range of offered
    // modes follows.
    QVERIFY(t->uiCheckRunCondition(0, check));
    // Armed only now, so that the condition check above passes and the refusal meets the
    // configuration alone.
    if (failArea >= 0) {
        if (failWrite)
            r->motion->refuseWrite(0, failArea, failIndex, -1, Refusal::Exception);
        else
            r->motion->refuseRead(0, failArea, failIndex, Refusal::Exception);
    }
    const int from = r->mark();
    // Filled beforehand to show that the call clears the text when there is no error to report.
    QString text = QStringLiteral("old");
    const bool ok = t->uiSetRunConfig(0, text);
    // Cancelling also returns false, but with an empty text, which is how a caller tells it from a
    // failure.
    QCOMPARE(ok, error.isEmpty() && !cancel);
    QCOMPARE(text, error);
    const QList<S_TaskMsg> results = t->takeResults(0);
    // A cancelled dialog or a failed read must leave the drive as it was. A refused write is
    // excepted, since a write request was by then on its way.
    if (!ok) {
        QVERIFY(results.isEmpty());
        if (!failWrite)
            QVERIFY(!taskrig::anyWriteSince(*r->drive, from));
        return;
    }
    QCOMPARE(describe(results), QStringLiteral("0:1"));
    QCOMPARE(answers.settingTitle, QStringLiteral("常规设置"));
    // The three choices and the range written whole, in one call.
    QCOMPARE(r->opWrites(from), (Writes{{0, 0x090, 0}, {0, 0x091, mode}, {0, 0x095, 0x0002}, {0, 0x092, 10}}));
    QCOMPARE(r->drive->value(0, RegArea_Op, 0x091), mode);
    const S_AATStatus st = tasksteps::statusOnceFree([&](bool *ok) { return t->getAATStatus(0, ok); });
    QCOMPARE(st.distanceText, QStringLiteral("Distance  10000 pulse "));
    QCOMPARE(st.rotationText, QStringLiteral("Rotation 0.01 rev"));
    QCOMPARE(st.inertiaText, QStringLiteral("0H :进行惯量辨识"));
    // The limit is 1 for the host task here although the drive's mode is 3: the limit restricts
    // what is offered, not what is kept and shown.
    QCOMPARE(st.modeMax, task == Task_AdvTuningHost ? 1 : 3);
    QCOMPARE(st.modeText, modeText);
    QCOMPARE(st.mechanismText, QStringLiteral("2H :皮带传动"));
    QCOMPARE(st.statusFlags, (std::array<bool, 6>{true, false, false, false, true, false}));
}

// Two polls a stage, so the task sees each progress code twice and its repeated reactions can be
// counted.
void tst_AATTasks::tuneToTheEnd()
{
    auto *task = startedTask(Task_AdvTuningNoHost, 1, 2);
    QVERIFY(task);
    QCOMPARE(task->getState(1), 1);
    int from = r->mark();
    // The switch: servo on, then the tuning start in the next period.
    task->pushCommand(1, 1, 0);
    // Both commands are queued at once, but each needs the state the one before leads to: servo on
    // takes 1 to 2, the tuning start 2 to 3, and the drive's finish 3 to 4.
    task->pushCommand(1, 3, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(1), 4, 15000);
    const Writes writes = only(r->opWrites(from), 1);
    QVERIFY2(writes.size() >= 4, qPrintable(QString::number(writes.size())));
    // 4 is the servo-on command and 2 the tuning start, both written to the command register Op
    // 0x001.
    QCOMPARE(writes.mid(0, 2), (Writes{{1, 1, 4}, {1, 1, 2}}));
    // 81 was seen twice (two polls a stage): command 2 again each time.
    QCOMPARE(writes.mid(2), (Writes{{1, 1, 2}, {1, 1, 2}}));
    // Collected over several calls, because takeResults() hands out a result once. Types 1 and 3
    // are the two commands with their success, type 4 a progress code; each code comes twice
    // except the final 1.
    QList<S_TaskMsg> results;
    QTRY_COMPARE_WITH_TIMEOUT(tuningrig::resultsSoFar(task, 1, results),
                              QStringLiteral("1:true, 3:true, 4:65, 4:65, 4:81, 4:81, 4:96, 4:96, 4:128, 4:128, 4:1"),
                              10000);
    const S_AATStatus st = tasksteps::statusOnceFree([&](bool *ok) { return task->getAATStatus(1, ok); });
    QCOMPARE(st.state, 4);
    // The status keeps the last progress code, and 1 is the one for a successful finish.
    QCOMPARE(st.progress, 1);
    QCOMPARE(st.errorText, QStringLiteral("ADAT_OK 成功完成"));
    // The other axis never moved.
    for (const OpWrite &w : r->opWrites(0))
        QCOMPARE(w.axis, 1);

    DialogAnswers answers;
    QStringList rows;
    // The rows are copied here because the dialog is at hand only while it is being answered.
    // Column 3 is the value before tuning, column 4 the tuned one.
    answers.onExec = [&](QDialog *d) {
        if (auto *save = qobject_cast<FunctionParamSave *>(d))
            for (int i = 0; i < save->tree()->topLevelItemCount(); ++i)
                rows << save->tree()->topLevelItem(i)->text(3) + QLatin1Char('>') + save->tree()->topLevelItem(i)->text(4);
        return int(QDialog::Accepted);
    };
    from = r->mark();
    QVERIFY(task->uiSaveRunResult(1));
    QCOMPARE(rows.size(), 25);
    // Before tuning beside the tuned gains; Pn141 stands first and last.
    QCOMPARE(rows.at(0), QStringLiteral("400>612"));
    QCOMPARE(rows.at(3), QStringLiteral("100>240"));
    QCOMPARE(rows.at(14), QStringLiteral("500>733"));
    QCOMPARE(rows.at(24), rows.at(14));
    // Accepting the dialog takes a single write: command 7, which the drive records as an
    // acceptance for this axis.
    QCOMPARE(r->opWrites(from), (Writes{{1, 1, 7}}));
    QCOMPARE(r->autoTuning->accepts(), (QList<SimAutoTuning::Accept>{{1, SimAutoTuning::AutoTune}}));

    from = r->mark();
    QCOMPARE(r->manager->stopTask(1, Task_AdvTuningNoHost), QString());
    // The command is cleared before the mode is left; only then does the status fall back to state
    // 0.
    QCOMPARE(r->opWrites(from), (Writes{{1, 1, 0}, {1, 0, 0}}));
    QCOMPARE(tasksteps::statusOnceFree([&](bool *ok) { return task->getAATStatus(1, ok); }).state, 0);
}

// The text has two halves: the first follows from the progress code the drive ended with, the
// second from the result code. An unlisted code leaves the second half empty, and a code that
// can't be read is replaced by a fixed text.
void tst_AATTasks::failures_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("refuseCode");
    QTest::addColumn<QString>("message");

    QTest::newRow("49, inertia") << 49 << -5 << false << "ADAT_STS_JERR 惯量识别错误 \nADAT_J_ERR 惯性识别错误";
    QTest::newRow("17, link") << 17 << -50 << false << "ADAT_STS_ERR 调整失败 \nADAT_COMERR 动作中的通信错误";
    QTest::newRow("33, unlisted code") << 33 << 5 << false << "ADAT_STS_NG 动作不良 \n";
    QTest::newRow("34, code not read") << 34 << -1 << true << "ADAT_STS_ABORT 因异常中断 \n错误码读取失败！";
}

void tst_AATTasks::failures()
{
    QFETCH(int, outcome);
    QFETCH(int, code);
    QFETCH(bool, refuseCode);
    QFETCH(QString, message);
    auto *task = startedTask(Task_AdvTuningNoHost, 0, 1, outcome, code);
    QVERIFY(task);
    task->pushCommand(0, 1, 0);
    task->pushCommand(0, 3, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 3, 5000);
    // Armed once the tuning runs and for many reads, so that repeated attempts to read the code
    // fail as well.
    if (refuseCode)
        r->motion->refuseRead(0, RegArea_Op, AATTask::kResultCodeRegister, Refusal::Exception, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 5, 15000);
    // The status read once it tells the failure, which the task may note just after its state.
    S_AATStatus st;
    // Its result is judged below, with what was read last.
    (void)QTest::qWaitFor(
        [&] {
            st = tasksteps::statusOnceFree([&](bool *ok) { return task->getAATStatus(0, ok); });
            return st.state == 5 && st.progress == outcome;
        },
        10000);
    QCOMPARE(st.state, 5);
    QCOMPARE(st.progress, outcome);
    // Joined from the prefix for the progress code and the text in the status: 49 with -5 gives
    // both lines of the first row.
    QCOMPARE(AATTexts::failurePrefix(st.progress) + st.errorText, message);
    // Nothing more is written while the task waits in 5.
    const int from = r->mark();
    QTest::qWait(1100);
    QVERIFY(r->opWrites(from).isEmpty());
    // Servo on again leaves the failure.
    task->pushCommand(0, 1, 0);
    // State 2 is the servo-on state, so a new tuning start is possible without restarting the
    // task.
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 2, 3000);
}

void tst_AATTasks::servoOffAndFinishInOneStep()
{
    // With this outcome the drive stays at 128 and does not finish by itself, so the test decides
    // when the finish comes.
    auto *task = startedTask(Task_AdvTuningNoHost, 0, 1, SimAutoTuning::Never);
    QVERIFY(task);
    task->pushCommand(0, 1, 0);
    task->pushCommand(0, 3, 0);
    QTRY_COMPARE_WITH_TIMEOUT(task->getAATStatus(0).progress, 128, 10000);
    int from = 0;
    // With the run step kept out: the drive finishes and the servo-off command is queued.
    underAxisLock(task, 0, [&] {
        // Finish and servo-off are put in place under the lock, so the next step meets both
        // together. The old results are taken away first and the mark is set last, which leaves
        // only that step's results and writes to compare.
        r->drive->setValue(0, RegArea_Op, SimAutoTuning::Progress, 1);
        task->takeResults(0);
        task->pushCommand(0, 2, 0);
        from = r->mark();
    });
    // The finish wins: the axis ends in 4, not in the state a servo-off alone leads to.
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(0), 4, 10000);
    QList<S_TaskMsg> results;
    // Neither event is lost: the servo-off is reported first, then the finish code 1.
    QTRY_COMPARE_WITH_TIMEOUT(tuningrig::resultsSoFar(task, 0, results), QStringLiteral("2:true, 4:1"), 10000);
    QCOMPARE(r->opWrites(from), (Writes{{0, 1, 0}}));
}

// Both rows refuse the command register but different values: 4 is servo on, 2 the tuning start.
// In the first row the axis never leaves state 1, so the other two commands are dropped and give
// no result.
void tst_AATTasks::commandsAndStop_data()
{
    QTest::addColumn<int>("failIndex");
    QTest::addColumn<quint32>("failValue");
    QTest::addColumn<QString>("results");
    QTest::addColumn<int>("state");

    QTest::newRow("servo on refused") << 1 << 4u << "1:false" << 1;
    // The refused start keeps state 2, where the queued servo-off is taken.
    QTest::newRow("tuning start refused") << 1 << 2u << "1:true, 3:false, 2:true" << 1;
}

void tst_AATTasks::commandsAndStop()
{
    QFETCH(int, failIndex);
    QFETCH(quint32, failValue);
    QFETCH(QString, results);
    QFETCH(int, state);
    auto *task = startedTask(Task_AdvTuningNoHost, 0);
    QVERIFY(task);
    r->motion->refuseWrite(0, RegArea_Op, failIndex, failValue, Refusal::Exception, 1000);
    task->pushCommand(0, 1, 0);
    task->pushCommand(0, 3, 0);
    // Commands the state does not take are dropped without a result.
    task->pushCommand(0, 2, 0);
    // A fixed wait, since the test also has to show that no further result appears.
    QTest::qWait(2000);
    QCOMPARE(describe(task->takeResults(0)), results);
    QCOMPARE(task->getState(0), state);
    // A refused mode write at stop keeps the state: refused at every try of the repeated end.
    r->motion->refuseWrite(0, RegArea_Op, 0, 0, Refusal::Exception, 1000000);
    // The task stops running even though the drive keeps refusing mode 0. The state is not reset
    // to 0, as the drive never confirmed that it left the mode.
    r->manager->stopTask(0, Task_AdvTuningNoHost);
    QTRY_VERIFY(!r->manager->hasRunningTask(nullptr));
    QCOMPARE(tasksteps::statusOnceFree([&](bool *ok) { return task->getAATStatus(0, ok); }).state, state);
}

void tst_AATTasks::statusLockMiss()
{
    auto *task = startedTask(Task_AdvTuningNoHost, 0);
    QVERIFY(task);
    // Starts as true, so the check below proves that the call itself set it to false.
    bool ok = true;
    S_AATStatus seen;
    // get() waits for the other thread inside the probe, so the lock is held during the whole
    // attempt and the captured locals are still alive.
    underAxisLock(task, 0, [&] {
        // Another thread than the holder's: the recursive lock does not let it in.
        seen = std::async(std::launch::async, [&] { return task->getAATStatus(0, &ok); }).get();
    });
    QVERIFY(!ok);
    // A missed lock gives a default status, state 0 and mode limit 1, although the axis is in
    // state 1. A caller must look at `ok` before using it.
    QCOMPARE(seen.state, 0);
    QCOMPARE(seen.modeMax, 1);
    bool okAfter = false;
    QCOMPARE(task->getAATStatus(0, &okAfter).state, 1);
    QVERIFY(okAfter);
}

void tst_AATTasks::hostReferenceWalk()
{
    auto *task = startedTask(Task_AdvTuningHost, 1, 3);
    QVERIFY(task);
    // Tuning from the start.
    QCOMPARE(task->getState(1), 3);
    // The start writes 0xFFFF to Op 0x008 and then the mode 0x1202 to Op 0x004. This task uses
    // registers other than those of the task without the host, and needs no servo-on or start
    // command.
    QCOMPARE(r->opWrites(0).mid(0, 2), (Writes{{1, 8, 0xFFFF}, {1, 4, 0x1202}}));
    const int from = 0;
    QTRY_COMPARE_WITH_TIMEOUT(task->getState(1), 4, 20000);
    const Writes writes = r->opWrites(from);
    // 65 seen three times: three continues; 81 three times: three tuning commands.
    QCOMPARE(only(writes, 5), (Writes{{1, 5, 1}, {1, 5, 1}, {1, 5, 1}, {1, 5, 2}, {1, 5, 2}, {1, 5, 2}}));
    QVERIFY(only(writes, 1).isEmpty());
    // The text stays empty because no result code is read to look one up.
    const S_AATStatus st = tasksteps::statusOnceFree([&](bool *ok) { return task->getAATStatus(1, ok); });
    QCOMPARE(st.errorText, QString());
    // Op 0x096 is never read by this task.
    QVERIFY(r->accesses(from, RegArea_Op, AATTask::kResultCodeRegister, false).isEmpty());
    // Servo on from 4 goes straight back to tuning. The drive still reports the walk's end, so
    // the next step may end it again: the announcements are counted, not a look at the state.
    QList<int> announced;
    QObject listener; // its queued calls go with it
    QMetaObject::Connection listening;
    // The queued connection runs the lambda in the test's own thread, so the list needs no lock.
    listening = connect(task, &BaseTaskObj::signal_stateChanged, &listener, [&announced](int axis, int, int state) {
        if (axis == 1)
            announced << state;
    }, Qt::QueuedConnection);
    // Undone before the listener goes: deleted while the task's thread queues a call for it,
    // the listener would leave that call's slot object behind.
    const auto unlisten = qScopeGuard([listening] { disconnect(listening); });
    task->pushCommand(1, 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(announced.contains(3), 20000);
    // Leaving state 4 this way writes 4 to Op 0x005, the register that also took the 1 and 2 of
    // the walk.
    QCOMPARE(only(r->opWrites(from), 5).last(), (OpWrite{1, 5, 4}));
    const int stop = r->mark();
    QCOMPARE(r->manager->stopTask(1, Task_AdvTuningHost), QString());
    // The same order as for the other task, command first and then mode, but in Op 0x005 and Op
    // 0x004.
    QCOMPARE(r->opWrites(stop), (Writes{{1, 5, 0}, {1, 4, 0}}));
}

void tst_AATTasks::hostReferenceQuietCodes()
{
    // A thousand polls a stage hold the drive at 65 long enough for the test to put in a code of
    // its own.
    auto *task = startedTask(Task_AdvTuningHost, 0, 1000);
    QVERIFY(task);
    QTRY_COMPARE_WITH_TIMEOUT(task->getAATStatus(0).progress, 65, 3000);
    int from = 0;
    underAxisLock(task, 0, [&] {
        // 80 is neither 65 nor 81, the codes that get an answer. Setting the mark under the lock
        // keeps the last answer to 65 out of the record.
        r->drive->setValue(0, RegArea_Op, SimAutoTuning::Progress, 80);
        from = r->mark();
    });
    QTest::qWait(1300);
    // The code is passed on to the status, but it changes no state and causes no write.
    QCOMPARE(tasksteps::statusOnceFree([&](bool *ok) { return task->getAATStatus(0, ok); }).progress, 80);
    QCOMPARE(task->getState(0), 3);
    QVERIFY(r->opWrites(from).isEmpty());
}

QTEST_MAIN(tst_AATTasks)
#include "tst_AATTasks.moc"
