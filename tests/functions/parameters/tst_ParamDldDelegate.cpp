// The batch register transfer against the simulated drive: what it sends, what it leaves in the
// cells, what its progress dialog logs, and how refused, unanswered, cancelled and cut-short
// runs are reported.
#include "functions/parameters/transfer/ParamDldDelegate.h"
#include "tests/functions/parameters/TransferDialog.h"
#include "tests/support/NodeRig.h"

#include "devicelib/protocol/MemobusProtocol.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Drops blank lines so that the tests can address log entries by position, whatever spacing the
// dialog puts between them.
QStringList nonEmpty(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        if (!l.isEmpty())
            out << l;
    return out;
}

// Builds the address text with RegArea_Pn, the area the log and the failure list show, although
// the requests themselves go out under RegArea_PnEEPROM.
QString address(int axis, uint index)
{
    return VirtualAddrCell(quint8(axis), RegArea_Pn, int(index)).toString();
}

} // namespace

// Each test prepares the simulated drive, installs the dialog answers, then constructs a
// ParamDldDelegate. The constructor runs the whole transfer, so failures() is read right after it,
// and anything that must act during the run has to be in place before. Cell states used below: 0
// untouched, 2 read, 3 read failed, 4 written, 5 write failed.
class tst_ParamDldDelegate : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<NodeRig> rig;
    std::shared_ptr<SimDrive> drive;

    RegisterCell *cell(int axis, uint index) const
    {
        return rig->model()->getRegisterCell(quint8(axis), RegArea_Pn, index);
    }
    // Flattens the frame log in sending order, so one comparison checks the addresses, their order
    // and that nothing else was sent.
    QList<quint32> sentAddresses() const
    {
        QList<quint32> out;
        for (const SimRequest &r : drive->frameLog())
            out << r.busAddrs;
        return out;
    }

private slots:
    void init()
    {
        // The wait bound is static and outlives a test, so it is set here and again in cleanup();
        // otherwise the 300 ms of the late-answer test would leak into later ones.
        ParamDldDelegate::setAnswerWaitMs(30000);
        rig.reset(new NodeRig(2));
        drive = rig->plugOnline(QStringLiteral("SN-DLD"));
        QVERIFY(drive);
        // Plugging the drive in may already have caused traffic; clearing the log lets the tests
        // count from zero.
        drive->clearFrameLog();
    }
    void cleanup()
    {
        drive.reset();
        rig.reset();
        ParamDldDelegate::setAnswerWaitMs(30000);
    }

    void emptyListShowsNothing()
    {
        DialogAnswers answers;
        {
            // The explicitly typed empty lists pick the read and the write constructor; a bare {}
            // would not say which one is meant.
            ParamDldDelegate read(nullptr, rig->commu, QList<RegisterCell *>());
            ParamDldDelegate write(nullptr, rig->commu, QList<QPair<RegisterCell *, uint32_t>>());
        }
        QCOMPARE(answers.execs, 0);
        QCOMPARE(drive->frameCount(), 0);
    }

    void read_data()
    {
        QTest::addColumn<int>("exception");          // drive's answer for Pn001 (0: none)
        QTest::addColumn<QList<int>>("states");      // Pn000, Pn001, Pn002 of axis B afterwards
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("secondAnswer");
        QTest::newRow("all answered") << 0 << QList<int>{2, 2, 2} << QString::fromUtf8("操作完成！")
                                      << g_MemobusErrorTexts.value(0);
        QTest::newRow("address refused") << 2 << QList<int>{2, 3, 2} << QString::fromUtf8("存在操作失败寄存器！")
                                         << g_MemobusErrorTexts.value(2);
        QTest::newRow("condition refused") << 8 << QList<int>{2, 3, 2}
                                           << QString::fromUtf8("存在操作失败寄存器！") << g_MemobusErrorTexts.value(8);
    }
    void read()
    {
        QFETCH(int, exception);
        QFETCH(QList<int>, states);
        QFETCH(QString, verdict);
        QFETCH(QString, secondAnswer);
        // Exception 0 means no refusal, so the register keeps the definition the rig gave it.
        if (exception) {
            SimRegisterDef refused;
            refused.area = RegArea_Pn;
            // The refused register is the middle one of three, so the run must carry on past a
            // refusal for Pn002 to end in state 2.
            refused.index = 0x001;
            refused.exception = exception;
            drive->defineRegister(refused);
        }
        drive->setValue(1, RegArea_Pn, 0x000, 0x0101);
        drive->setValue(1, RegArea_Pn, 0x002, 0x0011);

        DialogAnswers answers;
        QList<TransferShown> shown;
        // Has to come before the transfer, because the constructor does not return until its
        // dialog has been answered.
        answerTransfers(answers, &shown);
        QStringList failures;
        {
            ParamDldDelegate transfer(nullptr, rig->commu, {cell(1, 0x000), cell(1, 0x001), cell(1, 0x002)});
            failures = transfer.failures();
        }
        QCOMPARE(shown.size(), 1);
        const TransferShown &s = shown.first();
        QCOMPARE(s.title, QString::fromUtf8("寄存器读取进度"));
        QVERIFY(s.ended);
        QVERIFY(!s.cancelShown);
        QCOMPARE(s.maximum, 3);
        // A refused register counts as handled, so the bar reaches 3 of 3 in every row.
        QCOMPARE(s.progress, 3);

        // One request per register, through the EEPROM address.
        QCOMPARE(sentAddresses(), (QList<quint32>{EncodeVirtualAddr(1, RegArea_PnEEPROM, 0x000),
                                                  EncodeVirtualAddr(1, RegArea_PnEEPROM, 0x001),
                                                  EncodeVirtualAddr(1, RegArea_PnEEPROM, 0x002)}));
        QList<int> got;
        for (uint index : {0x000u, 0x001u, 0x002u})
            got << cell(1, index)->getRegState(0);
        QCOMPARE(got, states);
        // A non-waiting read's answers reach the cells through the node's own hand-over, which
        // can land just after the transfer saw them arrive.
        QTRY_COMPARE(cell(1, 0x000)->getRegValue(0), 0x0101u);
        QTRY_COMPARE(cell(1, 0x002)->getRegValue(0), 0x0011u);

        const QString name0 = cell(1, 0x000)->regDef().Names.getName();
        const QStringList lines = nonEmpty(s.lines);
        QCOMPARE(lines.at(0), address(1, 0x000) + QLatin1Char(' ') + name0);
        QCOMPARE(lines.at(1), g_MemobusErrorTexts.value(0));
        QCOMPARE(lines.at(3), secondAnswer);
        QCOMPARE(s.colourOf(verdict), exception ? QColor(Qt::red) : QColor(Qt::green));
        if (exception) {
            // Failed reads are listed with a trailing newline, failed writes without one; the
            // write tests below compare against the bare address.
            QCOMPARE(failures, QStringList{address(1, 0x001) + QLatin1Char('\n')});
            QCOMPARE(s.colourOf(address(1, 0x001)), QColor(Qt::red));
            QCOMPARE(lines.size(), 8); // two per register, verdict, the failed register
        } else {
            QVERIFY(failures.isEmpty());
            // Three registers with two lines each plus the verdict make 7; a failure adds its
            // address as the eighth.
            QCOMPARE(lines.size(), 7);
        }
    }

    void write_data()
    {
        QTest::addColumn<uint>("index");
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("stored");
        QTest::newRow("accepted") << 0x001u << 0x1011u << 4 << true;
        QTest::newRow("read-only refused") << 0xE00u << 0x22u << 5 << false;
    }
    void write()
    {
        QFETCH(uint, index);
        QFETCH(uint, value);
        QFETCH(int, state);
        QFETCH(bool, stored);
        RegisterCell *c = cell(1, index);
        QVERIFY(c);
        // Taken before the transfer, so a refused write can be shown to have left the drive's
        // value alone.
        const quint32 before = drive->value(1, RegArea_Pn, int(index));

        DialogAnswers answers;
        QList<TransferShown> shown;
        answerTransfers(answers, &shown);
        QStringList failures;
        {
            // A list of cell and value pairs selects the write constructor; a plain list of cells
            // selects the read.
            ParamDldDelegate transfer(nullptr, rig->commu, {qMakePair(c, uint32_t(value))});
            failures = transfer.failures();
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QString::fromUtf8("寄存器写入进度"));
        QCOMPARE(sentAddresses(), QList<quint32>{EncodeVirtualAddr(1, RegArea_PnEEPROM, index)});
        QCOMPARE(c->getRegState(0), state);
        QCOMPARE(c->getLastChangedMode(), 0);
        const QStringList lines = nonEmpty(shown.first().lines);
        // The value is logged in upper-case hex without prefix or padding: 0x1011 appears as
        // "Write 1011", 0x22 as "Write 22".
        QCOMPARE(lines.first(), address(1, index) + QLatin1Char(' ') + c->regDef().Names.getName() +
                                    QStringLiteral(" Write ") + QString::number(value, 16).toUpper());
        if (stored) {
            QCOMPARE(drive->value(1, RegArea_Pn, int(index)), quint32(value));
            QCOMPARE(c->getRegValue(0), quint32(value));
            QVERIFY(failures.isEmpty());
            QCOMPARE(shown.first().colourOf(QString::fromUtf8("操作完成！")), QColor(Qt::green));
            QVERIFY2(shown.first().unreadable.isEmpty(), qPrintable(shown.first().unreadable.join("; ")));
        } else {
            QCOMPARE(drive->value(1, RegArea_Pn, int(index)), before);
            QCOMPARE(failures, QStringList{address(1, index)});
            // This 5 is a key into the error texts, not the cell state 5 of the data row.
            QCOMPARE(lines.at(1), g_MemobusErrorTexts.value(5));
            QCOMPARE(shown.first().colourOf(address(1, index)), QColor(Qt::red));
            QVERIFY2(shown.first().unreadable.isEmpty(), qPrintable(shown.first().unreadable.join("; ")));
        }
    }

    // A link below "opening" refuses every request: each register is failed, never "done".
    void closedLinkListsEveryRegister_data()
    {
        QTest::addColumn<bool>("writing");
        QTest::newRow("read") << false;
        QTest::newRow("write") << true;
    }
    void closedLinkListsEveryRegister()
    {
        QFETCH(bool, writing);
        QVERIFY(rig->commu->switchDeviceCommuBlock(false));
        // The state is polled because the link may need a moment to go down; a transfer started
        // earlier could still find it open.
        QTRY_VERIFY(rig->commu->getCommuState() < CommuState_Opening);
        // Cleared only once the link is down, so frames sent while it was closing do not spoil the
        // zero count below.
        drive->clearFrameLog();
        DialogAnswers answers;
        QList<TransferShown> shown;
        answerTransfers(answers, &shown);
        QStringList failures;
        const QList<RegisterCell *> cells{cell(0, 0x000), cell(1, 0x000)};
        if (writing) {
            ParamDldDelegate transfer(nullptr, rig->commu, {qMakePair(cells.at(0), 1u), qMakePair(cells.at(1), 2u)});
            failures = transfer.failures();
        } else {
            ParamDldDelegate transfer(nullptr, rig->commu, cells);
            failures = transfer.failures();
        }
        QCOMPARE(drive->frameCount(), 0);
        QCOMPARE(failures.size(), 2);
        const TransferShown &s = shown.first();
        QCOMPARE(s.indexOf(QString::fromUtf8("操作完成！")), -1);
        QCOMPARE(s.colourOf(QString::fromUtf8("存在操作失败寄存器！")), QColor(Qt::red));
        // Both registers are still stepped through: the bar ends at 2 although no frame left.
        QCOMPARE(s.progress, 2);
        for (RegisterCell *c : cells)
            QCOMPARE(c->getRegState(0), writing ? 5 : 3);
    }

    // An answer later than the wait bound ends the run: that register and the rest are failed.
    void lateAnswerCutsTheRunShort()
    {
        ParamDldDelegate::setAnswerWaitMs(300);
        // One answer is delayed to 1500 ms, five times the 300 ms bound, so the first register is
        // sure to time out.
        drive->setFault(SimFault::LateAnswer, 1, 1500);
        DialogAnswers answers;
        QList<TransferShown> shown;
        answerTransfers(answers, &shown);
        QStringList failures;
        {
            ParamDldDelegate transfer(nullptr, rig->commu, {cell(0, 0x000), cell(0, 0x001), cell(0, 0x002)});
            failures = transfer.failures();
        }
        // Only the first register was sent. The other two are listed as failed without being
        // tried.
        QCOMPARE(drive->frameCount(), 1);
        QCOMPARE(failures, (QStringList{address(0, 0x000) + '\n', address(0, 0x001) + '\n', address(0, 0x002) + '\n'}));
        QCOMPARE(cell(0, 0x000)->getRegState(0), 3);
        QVERIFY(nonEmpty(shown.first().lines).contains(g_MemobusErrorTexts.value(NOANSWER_ERROR)));
        QCOMPARE(shown.first().indexOf(QString::fromUtf8("操作完成！")), -1);
        // The late answer must not disturb what follows.
        QTest::qWait(1600);
    }

    // A write left unanswered is read back: the drive that took it (its answer lost) counts as
    // written, one that never answers as failed, with the register layer's "no answer" logged.
    void unansweredWriteIsReadBack_data()
    {
        QTest::addColumn<int>("lostFrames"); // the frames the drive leaves unanswered (-1: every one)
        QTest::addColumn<bool>("written");
        // With one lost frame the write goes unanswered but the read-back after it gets through.
        // With -1 the read-back is lost too, so nothing confirms the write.
        QTest::newRow("answer lost, read back") << 1 << true;
        QTest::newRow("drive silent") << -1 << false;
    }
    void unansweredWriteIsReadBack()
    {
        QFETCH(int, lostFrames);
        QFETCH(bool, written);
        drive->setFault(SimFault::NoAnswer, lostFrames);
        DialogAnswers answers;
        QList<TransferShown> shown;
        answerTransfers(answers, &shown);
        QStringList failures;
        {
            ParamDldDelegate transfer(nullptr, rig->commu, {qMakePair(cell(0, 0x001), 7u)});
            failures = transfer.failures();
        }
        // A fault set with -1 does not run out by itself, so it is removed before the checks, any
        // of which may leave the function early.
        drive->setFault(SimFault::None);
        QCOMPARE(failures, written ? QStringList{} : QStringList{address(0, 0x001)});
        QCOMPARE(cell(0, 0x001)->getRegState(0), written ? 4 : 5);
        const QStringList lines = nonEmpty(shown.first().lines);
        // The missing answer is logged in both rows, even when the read-back then confirms the
        // write.
        QVERIFY(lines.contains(g_MemobusErrorTexts.value(NOANSWER_ERROR)));
        QCOMPARE(lines.contains(QString::fromUtf8("读回确认已写入")), written);
        QCOMPARE(shown.first().indexOf(QString::fromUtf8("操作完成！")) >= 0, written);
    }

    void cancelEndsBeforeTheNextRegister()
    {
        drive->setLatencyMs(40);
        QList<RegisterCell *> cells;
        // Not every index needs to have a cell; null ones are skipped, so the checks below use
        // cells.size() rather than 16.
        for (uint index = 0x000; index <= 0x00F; ++index)
            if (RegisterCell *c = cell(0, index))
                cells << c;
        // Held at the fifth answer, the bar stands at 5 at most; with 8 cells that still satisfies
        // the check for three steps left, 5 <= 8 - 3.
        QVERIFY(cells.size() >= 8);
        // The fifth answer is held back: the cancel lands mid-run however slowly this thread goes.
        drive->setFaultFilter([n = 0](const SimRequest &) mutable { return ++n == 5; });
        // The filter picks the request and the count of 1 limits the fault to it. The 3000 ms
        // delay stays below the 30000 ms wait bound from init(), so the fifth register is still
        // read successfully after the cancel.
        drive->setFault(SimFault::LateAnswer, 1, 3000);
        DialogAnswers answers;
        QList<TransferShown> shown;
        int progressAtCancel = -1;
        answerTransfers(answers, &shown, [&](QDialog *dialog) {
            auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
            // QTRY_VERIFY keeps processing events, so the transfer advances while this waits. A
            // failure here returns only from the lambda, not from the test.
            QTRY_VERIFY(bar->value() >= 2);
            QVERIFY(bar->value() <= bar->maximum() - 3);
            // The object name must match letter for letter, as spelled; findChild() returns null
            // otherwise.
            dialog->findChild<QPushButton *>(QStringLiteral("pushButton_canncel"))->click();
            progressAtCancel = bar->value();
        });
        QStringList failures;
        {
            ParamDldDelegate transfer(nullptr, rig->commu, cells);
            failures = transfer.failures();
        }
        const int sent = drive->frameCount();
        QVERIFY(sent < cells.size());
        // Every register is either sent or reported: with 16 cells and 5 sent, 11 are listed as
        // failed.
        QCOMPARE(failures.size(), cells.size() - sent);
        // Registers the cancel kept from being sent are in the failure list, but their cells stay
        // at 0 and are not marked 3.
        for (int k = 0; k < cells.size(); ++k)
            QCOMPARE(cells.at(k)->getRegState(0), k < sent ? 2 : 0);
        QCOMPARE(shown.first().colourOf(QString::fromUtf8("存在操作失败寄存器！")), QColor(Qt::red));
        // Still -1 if the callback gave up before clicking, so this catches a run that was never
        // cancelled.
        QVERIFY(progressAtCancel >= 2);
    }

    // The drive goes away in the middle of a read: the rest is reported, nothing crashes.
    void unplugMidRead()
    {
        drive->setLatencyMs(20);
        // From the fifth read on the drive keeps its answers: the unplug meets a read that
        // waits, however late the test thread wakes.
        auto requests = std::make_shared<std::atomic<int>>(0);
        // Requests 1 to 4 pass and the fifth and later ones are held. The counter is shared so
        // that it lives as long as the filter, and atomic so that it may be raised from another
        // thread.
        drive->setFaultFilter([requests](const SimRequest &) { return ++*requests > 4; });
        drive->setFault(SimFault::HeldAnswer);
        // Lives until the function returns, also when a failed check leaves early. It holds a raw
        // pointer, which stays valid because the drive is released only in cleanup().
        const SimFaultOff faultOff{drive.get()};
        QList<RegisterCell *> cells;
        for (uint index = 0x000; index <= 0x00F; ++index)
            if (RegisterCell *c = cell(1, index))
                cells << c;
        DialogAnswers answers;
        QList<TransferShown> shown;
        answerTransfers(answers, &shown, [&](QDialog *dialog) {
            auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
            // Three is within reach because four reads are answered; waiting for more than that
            // could time out.
            QTRY_VERIFY(bar->value() >= 3);
            rig->harness->bus()->unplug(drive);
        });
        QStringList failures;
        {
            ParamDldDelegate transfer(nullptr, rig->commu, cells);
            failures = transfer.failures();
        }
        // The lost link marks every register unread again; the log keeps what was answered.
        QVERIFY(!failures.isEmpty());
        // Counts the success text in the log, since the cell states no longer show which reads
        // were answered.
        const int answered = nonEmpty(shown.first().lines).count(g_MemobusErrorTexts.value(0));
        QVERIFY(answered >= 3);
        // No register may be lost or counted twice: with 16 cells and 4 answered, 12 must be
        // listed as failed.
        QCOMPARE(failures.size() + answered, cells.size());
        QCOMPARE(shown.first().indexOf(QString::fromUtf8("操作完成！")), -1);
    }

    // The real modal run: Space does nothing while the transfer runs and closes it at the end.
    void spaceClosesOnlyAtTheEnd()
    {
        // Four reads at 60 ms take roughly 240 ms, so the 10 ms poll finds the dialog long before
        // the run ends.
        drive->setLatencyMs(60);
        bool pressedEarly = false;
        bool openAfterEarlyPress = false;
        QTimer poll;
        poll.setInterval(10);
        // No DialogAnswers here: the dialog runs its own event loop inside the constructor, and
        // this timer keeps firing in it, which is the only way for the test to press keys
        // meanwhile.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            QApplication::setActiveWindow(dialog);
            auto *close = dialog->findChild<QPushButton *>(QStringLiteral("pushButton_close"));
            // The first tick that finds the dialog presses Space once and returns, so the closing
            // press can come only from a later tick.
            if (!pressedEarly) {
                QTest::keyClick(dialog, Qt::Key_Space);
                pressedEarly = true;
                // keyClick() delivers the key before it returns, so the effect can be read at
                // once: the dialog is still open and the close button not yet offered.
                openAfterEarlyPress = dialog->isVisible() && close->isHidden();
                return;
            }
            // The close button appearing is the sign that the transfer has ended; from then on
            // Space is expected to close the dialog.
            if (!close->isHidden())
                QTest::keyClick(dialog, Qt::Key_Space);
        });
        poll.start();
        const QList<RegisterCell *> cells{cell(0, 0x000), cell(0, 0x001), cell(0, 0x002), cell(0, 0x003)};
        {
            ParamDldDelegate transfer(nullptr, rig->commu, cells);
        }
        poll.stop();
        QVERIFY(pressedEarly);
        QVERIFY(openAfterEarlyPress);
        // All four cells must be read, which shows that the early Space did not cut the run short
        // either.
        for (RegisterCell *c : cells)
            QCOMPARE(c->getRegState(0), 2);
    }
};

QTEST_MAIN(tst_ParamDldDelegate)
#include "tst_ParamDldDelegate.moc"
