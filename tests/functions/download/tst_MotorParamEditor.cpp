// The motor parameter editor in the whole application over a simulated two-axis drive with its
// boot loader, on the fixture motor library (tests/data/MotorLib) copied into the application's
// resource folder: library, files, drive reads and writes, the EEPROM backup, refusals.
#include "app/api/Theme.h"
#include "app/log/TextOutput.h"
#include "devicelib/download/FirmwareImages.h"
#include "devicelib/protocol/VirtualAddrCell.h"
#include "functions/download/motor/MotorParamTree.h"
#include "platform/files/GuardedFile.h"
#include "tests/functions/download/MotorEditorRig.h"
#include "tests/support/DownloadFixtures.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MotorRig.h"
#include "tasks/core/TaskManager.h"
#include "tasks/operation/JogTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <memory>

class tst_MotorParamEditor : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<MotorEditorRig> m_rig;
    MotorParamEditorFunc *m_func = nullptr;
    DialogAnswers *m_dialogs = nullptr;
    std::shared_ptr<SimBootLoader> m_boot;
    QString m_library;

    std::shared_ptr<SimDrive> drive() const { return m_rig->drive(); }
    UpgradeNode *up() const { return m_rig->up(); }
    bool waitState(int state) const { return m_rig->waitState(state); }
    bool settle() const { return m_rig->settle(); }

    template <class T>
    T *child(const char *name) const
    {
        return m_func->widget()->findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(name); }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(name); }
    QLabel *stateLabel() const { return child<QLabel>("label_state_editor"); }
    QString value(int row) const { return m_func->row(row)->text(1); }
    void type(int row, const QString &text) { m_func->row(row)->setData(1, Qt::EditRole, text); }
    QStringList comboItems() const
    {
        QComboBox *c = child<QComboBox>("comboBox_fileChoose");
        QStringList out;
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    void open(const QString &name)
    {
        child<QComboBox>("comboBox_fileChoose")->setCurrentText(name);
        button("pushButton_open_editor")->click();
    }
    QString progressText() const { return child<QProgressBar>("progressBar_dlState")->text(); }
    // The one short box of a packing refusal.
    static QString packingRefused(int rows)
    {
        return QString::fromUtf8("错误: 电机参数文件打包失败!\n%1 项参数值无效，详见事件日志。").arg(rows);
    }
    // Every row named on an error line of the event log.
    bool eventLogNames(const QStringList &rows) const
    {
        const QString log = m_rig->rig->app()->outputWindow()->toPlainText();
        for (const QString &row : rows)
            if (!log.contains(QString::fromUtf8("电机参数文件打包失败: %1 的值无效").arg(row)))
                return false;
        return true;
    }
    int count(const QString &shown) const { return m_dialogs->shown().count(shown); }
    static constexpr int kJogAxis = 1;
    TaskManager *tasks() const { return m_rig->plugin()->getTaskManager(0); }
    quint32 opReg(int axis, int index) const { return drive()->value(axis, RegArea_Op, index); }
    // A speed jog on the axis holding the forward direction, as its window starts it.
    bool startJog(int axis)
    {
        if (!tasks()->startTask(axis, Task_Jog).isEmpty())
            return false;
        auto *jog = qobject_cast<JogTask *>(tasks()->getTask(Task_Jog));
        if (!jog || !screens::waitFor([jog, axis] { return jog->getState(axis) == 2; }, 10000))
            return false;
        jog->slot_jogSwitch_Direction(axis, true, true);
        return screens::waitFor([this, axis] { return opReg(axis, 1) == 2; }, 10000);
    }
    // The Op-area writes (axis, index, value) the drive received before its first frame with
    // boot-loader code `sub`; all of them when none came.
    QList<std::tuple<int, int, quint32>> opWritesBefore(quint16 sub) const
    {
        const QList<SimRequest> log = drive()->frameLog();
        int end = 0;
        while (end < log.size() && !(log.at(end).function == BootFunctionCode && log.at(end).subFunCode == sub))
            ++end;
        const QList<SimAccess> all = drive()->accessesSince(0);
        const QList<SimAccess> after = drive()->accessesSince(end);
        QList<std::tuple<int, int, quint32>> out;
        for (int i = 0; i < all.size() - after.size(); ++i)
            if (all.at(i).write && all.at(i).area == RegArea_Op)
                out.append(std::make_tuple(all.at(i).axis, all.at(i).index, all.at(i).value));
        return out;
    }
    static QString restartedAfterFailure()
    {
        return QString::fromUtf8("错误: 传输过程发生错误!\n驱动器已重启，回到正常运行。");
    }

private slots:
    void initTestCase()
    {
        m_rig.reset(new MotorEditorRig);
        QVERIFY(m_rig->start());
        m_func = m_rig->func;
        m_dialogs = m_rig->dialogs.get();
        m_boot = m_rig->boot;
        m_library = m_rig->library;
        QTRY_VERIFY(m_func->widget()->isVisible());
    }

    void init()
    {
        QVERIFY(settle());
        QVERIFY(waitState(CommuState_Online));
        m_dialogs->messages.clear();
        m_dialogs->files.clear();
        m_dialogs->fileReplies.clear();
        drive()->clearFrameLog();
    }

    void cleanupTestCase()
    {
        m_boot.reset();
        m_rig.reset();
    }

    void formAndLibrary()
    {
        QCOMPARE(m_func->info().key, QStringLiteral("func/MotorEncoder"));
        QCOMPARE(m_func->widget()->objectName(), QStringLiteral("MotorParamEditorFunc"));
        QCOMPARE(m_func->makerFolder(), m_library + "/ZEVO");
        QCOMPARE(m_func->customFolder(), m_library + "/Custom");
        QVERIFY(QFileInfo(m_func->customFolder()).isDir());
        // Maker files in path order; the one that does not parse and the text file are left out.
        QCOMPARE(comboItems(), (QStringList{"ZV-M01-400W", "ZV-M02-750W"}));
        QCOMPARE(m_func->libraryFiles(),
                 (QStringList{m_library + "/ZEVO/ZV-M01-400W.ini", m_library + "/ZEVO/ZV-M02-750W.ini"}));
        QVERIFY(box("checkBox_lib_zevo")->isChecked());
        QVERIFY(box("checkBox_axis_1")->isChecked());
        // A two-axis drive: C and D are not offered.
        QVERIFY(box("checkBox_axis_1")->isEnabled());
        QVERIFY(box("checkBox_axis_2")->isEnabled());
        QVERIFY(!box("checkBox_axis_3")->isEnabled());
        QVERIFY(!box("checkBox_axis_4")->isEnabled());
        QVERIFY(button("pushButton_savePrm")->isVisible()); // user level 4
        QVERIFY(!button("pushButton_canncel")->isVisible());
        QCOMPARE(stateLabel()->text(), QString::fromUtf8("编辑状态"));
        QCOMPARE(m_func->editState(), int(MotorParamEditorFunc::Source_None));
        QVERIFY(m_func->row(7)->text(1).isEmpty());
        QVERIFY(!(m_func->row(7)->flags() & Qt::ItemIsEditable));
    }

    // The launcher's drive as it comes: every axis holds the first motor of the maker library
    // beside the sample database. Read, edit, write, read back, save as.
    void launcherDriveReadEditWriteSaveAs()
    {
        QFile sampleFile(qEnvironmentVariable("ZK_SAMPLE_DATABASE") + "/MotorLib/ZEVO/ZV-M01-400W.ini");
        QVERIFY(sampleFile.open(QIODevice::ReadOnly));
        S_MotorParamFile sample;
        QCOMPARE(parseMotorParamIni(sample, sampleFile.readAll()), QString());
        QCOMPARE(m_boot->eeprom(motorParamAddress(0), 160), sample.image);
        QCOMPARE(m_boot->eeprom(motorParamAddress(1), 160), sample.image);

        button("pushButton_readFromServo")->click();
        QVERIFY(settle());
        QCOMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("信息: 传输完成!")});
        QCOMPARE(progressText(), QString::fromUtf8("传输完成! | 100%"));
        QCOMPARE(stateLabel()->text(), QString::fromUtf8("伺服内部参数 | 轴0"));
        QCOMPARE(m_func->loadedRecord().image, sample.image);
        QCOMPARE(value(7), QStringLiteral("400"));

        type(42, "1234");
        m_dialogs->messages.clear();
        button("pushButton_writeToServo")->click();
        QVERIFY(settle());
        QCOMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("信息: 传输完成!")});
        S_MotorParamFile stored;
        QCOMPARE(parseMotorParamImage(stored, m_boot->eeprom(motorParamAddress(0), 160)), QString());
        QCOMPARE(stored.multiTurnLimit, uint16_t(1234));
        QCOMPARE(stored.ratedPower, uint16_t(400));

        QVERIFY(waitState(CommuState_Online));
        m_dialogs->messages.clear();
        button("pushButton_readFromServo")->click();
        QVERIFY(settle());
        QCOMPARE(value(42), QStringLiteral("1234"));

        const QString path = m_func->customFolder() + "/From-Drive.ini";
        m_dialogs->messages.clear();
        m_dialogs->fileReplies << path;
        button("pushButton_saveas")->click();
        QVERIFY(m_dialogs->messages.isEmpty());
        S_MotorParamFile saved;
        QCOMPARE(parseMotorParamIni(saved, readAll(path)), QString());
        QCOMPARE(saved.image, stored.image);
        QCOMPARE(m_func->editState(), int(MotorParamEditorFunc::Source_Custom));
        QVERIFY(QFile::remove(path));
        m_boot->setEeprom(motorParamAddress(0), sample.image);
        box("checkBox_lib_zevo")->click();
    }

    // Motor data that does not check: the failure is on the bar and in a box; nothing loads.
    void failedReadShowsTheFailure()
    {
        const QByteArray good = m_boot->eeprom(motorParamAddress(0), 160);
        QByteArray bad = good;
        bad[40] = char(bad.at(40) ^ 0x5A);
        m_boot->setEeprom(motorParamAddress(0), bad);
        open("ZV-M02-750W");
        button("pushButton_readFromServo")->click();
        QVERIFY(settle());
        m_boot->setEeprom(motorParamAddress(0), good);
        QCOMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("错误: 校验和不正确!")});
        QCOMPARE(progressText(), QString::fromUtf8("电机参数读取失败: 校验和不正确!"));
        // The rows keep the file that was open.
        QCOMPARE(m_func->editState(), int(MotorParamEditorFunc::Source_Maker));
        QCOMPARE(value(7), QStringLiteral("750"));
    }

    void openFromTheLibraries()
    {
        open("ZV-M02-750W");
        QCOMPARE(stateLabel()->text(), QString::fromUtf8("ZEVO电机库 | Path: ZV-M02-750W"));
        QCOMPARE(stateLabel()->styleSheet(),
                 QStringLiteral("background-color: %1; font-size: 12;").arg(themeColor(28).name()));
        QCOMPARE(value(2), QStringLiteral("ZV-M02-750W"));
        QCOMPARE(value(7), QStringLiteral("750"));
        QCOMPARE(value(13), QStringLiteral("380"));
        QCOMPARE(value(14), QStringLiteral("2.39"));
        QCOMPARE(value(16), QStringLiteral("4.74"));
        QVERIFY(m_func->row(7)->flags() & Qt::ItemIsEditable);
        QVERIFY(!(m_func->row(7)->flags() & Qt::ItemIsSelectable));
        QCOMPARE(m_func->row(7)->data(1, Qt::BackgroundRole).value<QBrush>().color(), themeColor(22));

        // A name the library does not hold (the list went stale).
        child<QComboBox>("comboBox_fileChoose")->addItem("not-in-the-library");
        open("not-in-the-library");
        QCOMPARE(stateLabel()->text(), QString::fromUtf8("ZEVO电机库打开失败！ | not-in-the-library"));
        QCOMPARE(stateLabel()->styleSheet(),
                 QStringLiteral("background-color: %1; font-size: 12;").arg(themeColor(25).name()));
        for (int type = 0; type < MotorParamRowCount; ++type)
            QVERIFY(value(type).isEmpty());
        QVERIFY(!(m_func->row(7)->flags() & Qt::ItemIsEditable));
        QCOMPARE(m_func->row(7)->data(1, Qt::BackgroundRole).value<QBrush>().color(), themeColor(23));
    }

    void saveAsSwitchesToTheCustomLibrary()
    {
        box("checkBox_lib_zevo")->click();
        open("ZV-M01-400W");
        type(7, "450");
        const QString path = m_func->customFolder() + "/My-Motor.ini";
        m_dialogs->fileReplies << path;
        button("pushButton_saveas")->click();
        QCOMPARE(m_dialogs->files.size(), 1);
        QCOMPARE(m_dialogs->files.at(0).caption, QString::fromUtf8("选择文件"));
        QCOMPARE(m_dialogs->files.at(0).dir, m_func->customFolder());
        QCOMPARE(m_dialogs->files.at(0).filter, QString::fromUtf8("INI 文件 (*.ini)"));
        QVERIFY(m_dialogs->messages.isEmpty());
        S_MotorParamFile saved;
        QCOMPARE(parseMotorParamIni(saved, readAll(path)), QString());
        QCOMPARE(saved.ratedPower, uint16_t(450));
        QCOMPARE(saved.motorName.left(11), QStringLiteral("ZV-M01-400W"));
        QVERIFY(box("checkBox_lib_custom")->isChecked());
        QCOMPARE(comboItems(), QStringList{"My-Motor"});
        QCOMPARE(m_func->editState(), int(MotorParamEditorFunc::Source_Custom));
        QCOMPARE(stateLabel()->text(), QString::fromUtf8("自定电机库 | Path: My-Motor"));
        QCOMPARE(stateLabel()->styleSheet(),
                 QStringLiteral("background-color: %1; font-size: 12;").arg(themeColor(27).name()));
        QCOMPARE(value(7), QStringLiteral("450"));
        // Each box rescans its folder.
        box("checkBox_lib_zevo")->click();
        QCOMPARE(comboItems(), (QStringList{"ZV-M01-400W", "ZV-M02-750W"}));
        box("checkBox_lib_custom")->click();
        QCOMPARE(comboItems(), QStringList{"My-Motor"});
        box("checkBox_lib_zevo")->click();
    }

    void saveAsRefusals()
    {
        open("ZV-M01-400W");
        // A line resistance of 0 does not pack: the file is asked for, then the message.
        type(8, "0");
        const QString path = m_func->customFolder() + "/No-Resistance.ini";
        m_dialogs->fileReplies << path;
        button("pushButton_saveas")->click();
        QCOMPARE(m_dialogs->files.size(), 1);
        QCOMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("错误: 文件数据处于不可用状态!")});
        QVERIFY(!QFile::exists(path));

        // A row that does not read: refused before any file is asked for.
        m_dialogs->messages.clear();
        m_dialogs->files.clear();
        open("ZV-M01-400W");
        type(7, "abc");
        type(29, "70000");
        button("pushButton_saveas")->click();
        QVERIFY(m_dialogs->files.isEmpty());
        QCOMPARE(m_dialogs->shown(), QStringList{packingRefused(2)});
        QTRY_VERIFY(eventLogNames({"电机/参数/功率", "电机/过载参数/中间电流"}));
    }

    // A save never replaces or writes into what is no regular file: a FIFO or a device node at
    // the chosen name, or at the end of a link from it, stays as it was, and the failure is shown
    // (save as and the EEPROM backup alike). The hostile names live in the test's own folder.
    void savesRefuseWhatIsNoRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("backup");
        for (bool backup : {false, true}) {
            const char *what = backup ? "backup" : "save as";
            for (const char *kind : {"fifo", "device", "link to a fifo", "link to a device", "full disk"})
                QTest::addRow("%s onto a %s", what, kind) << QString::fromLatin1(kind) << backup;
        }
    }

    void savesRefuseWhatIsNoRegularFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, backup);
        const QString name = m_dir.filePath(backup ? "hostile.prm" : "hostile.ini");
        const QString target = m_dir.filePath("hostile-target");
        const auto removeAll = qScopeGuard([&] {
            QFile::remove(name);
            QFile::remove(target);
        });
        const QString made = kind.startsWith(QLatin1String("link")) ? target : name;
        // A full disk: the earlier file is there and the save cannot add a byte.
        const bool full = kind == QLatin1String("full disk");
        const QByteArray earlier("the earlier file");
        FullDisk disk(FullDisk::SizeCap);
        if (full) {
            QCOMPARE(GuardedFile::saveWhole(name, earlier), GuardedFile::Status::Ok);
        } else if (kind.endsWith(QLatin1String("fifo"))) {
            QCOMPARE(::mkfifo(QFile::encodeName(made).constData(), 0600), 0);
        } else if (!hostile::makeDeviceNode(made)) {
            QSKIP("no right to make a device node");
        }
        if (made != name)
            QVERIFY(QFile::link(made, name));
        m_dialogs->fileReplies << name;
        if (backup) {
            m_boot->setEeprom(0, QByteArray(0x4000, '\x5A'));
            if (full)
                disk.fill();
            button("pushButton_savePrm")->click();
        } else {
            open("ZV-M01-400W");
            if (full)
                disk.fill();
            button("pushButton_saveas")->click();
        }
        QVERIFY(settle());
        // Said as a failed save, and why when the system knows it.
        const QString said = QString::fromUtf8("文件保存失败! Path:%1").arg(name) +
                             (full ? QString::fromUtf8("（磁盘空间不足）") : QString::fromUtf8("（不是普通文件）"));
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->shown(), QStringList{QString::fromUtf8("错误: ") + said}, 20000);
        if (backup)
            QCOMPARE(progressText(), said);
        disk.release();
        if (full) {
            QCOMPARE(GuardedFile::read(name, 1 << 20).bytes, earlier);
            QCOMPARE(QDir(m_dir.path()).entryList({"hostile*"}, QDir::AllEntries | QDir::System).size(), 1);
            return;
        }
        QVERIFY(kind.endsWith(QLatin1String("fifo")) ? hostile::isFifo(made) : hostile::isCharDevice(made));
        QCOMPARE(QFileInfo(name).isSymLink(), made != name);
        QCOMPARE(QDir(m_dir.path()).entryList({"hostile*"}, QDir::AllEntries | QDir::System).size(),
                 made != name ? 2 : 1);
    }

    void readWithAxisB()
    {
        const QByteArray image = fixtures::motorImage(true);
        m_boot->setEeprom(0x4100, image);
        box("checkBox_axis_2")->click();
        button("pushButton_readFromServo")->click();
        QVERIFY(settle());
        QCOMPARE(bootAddresses(bootRequests(*drive()), BootSub_EEPROMRead), QList<quint32>{0x4100});
        QCOMPARE(stateLabel()->text(), QString::fromUtf8("伺服内部参数 | 轴1"));
        QCOMPARE(stateLabel()->styleSheet(),
                 QStringLiteral("background-color: %1;font-size: 12;").arg(themeColor(28).name()));
        QCOMPARE(m_func->editState(), int(MotorParamEditorFunc::Source_Drive));
        QCOMPARE(m_func->loadedRecord().image, image);
        QCOMPARE(value(2), QStringLiteral("MOTOR-750W"));
        QCOMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("信息: 传输完成!")});
        QCOMPARE(progressText(), QString::fromUtf8("传输完成! | 100%"));
        box("checkBox_axis_1")->click();
    }

    // Axis B's box writes mask 2: axis 1's image only, read back; an edited multi-turn limit
    // reaches the drive and comes back on the next read.
    void writeWithAxisB()
    {
        open("ZV-M02-750W");
        type(42, "4321");
        box("checkBox_axis_2")->click();
        const int restarts = m_boot->restarts();
        button("pushButton_writeToServo")->click();
        QVERIFY(settle());
        QCOMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("信息: 传输完成!")});
        QCOMPARE(bootAddresses(bootRequests(*drive()), BootSub_EEPROMWrite), QList<quint32>{0x4100});
        QCOMPARE(m_boot->restarts(), restarts + 2); // into the boot loader and back
        S_MotorParamFile stored;
        QCOMPARE(parseMotorParamImage(stored, m_boot->eeprom(0x4100, 160)), QString());
        QCOMPARE(stored.multiTurnLimit, uint16_t(4321));
        QCOMPARE(stored.ratedPower, uint16_t(750));

        m_dialogs->messages.clear();
        QVERIFY(waitState(CommuState_Online));
        button("pushButton_readFromServo")->click();
        QVERIFY(settle());
        QCOMPARE(value(42), QStringLiteral("4321"));
        QCOMPARE(value(7), QStringLiteral("750"));
        box("checkBox_axis_1")->click();
    }

    void writeRefusesRowsThatDoNotFit()
    {
        open("ZV-M01-400W");
        type(7, "70000");
        type(10, "-4");
        button("pushButton_writeToServo")->click();
        QCOMPARE(m_dialogs->shown(), QStringList{packingRefused(2)});
        QTRY_VERIFY(eventLogNames({"电机/参数/功率", "电机/参数/极对数"}));
        // No job was asked for (a request marks the node busy before its thread starts), so
        // nothing can reach the boot loader later.
        QVERIFY(!up()->isBusy());
        QVERIFY(bootRequests(*drive()).isEmpty());
        QVERIFY(!up()->isRunning());
    }

    void errorInReadIdBringsOneBoxAndOneRestart()
    {
        open("ZV-M01-400W");
        const int restarts = m_boot->restarts();
        m_boot->injectResult(BootSub_ReadID, ERR_LOCK);
        button("pushButton_writeToServo")->click();
        QVERIFY(settle());
        // Said once the job has brought the drive back, with where it is.
        QTRY_COMPARE(m_dialogs->shown(), QStringList{restartedAfterFailure()});
        // Into the boot loader by the job, out by the same job's restart.
        QCOMPARE(m_boot->restarts(), restarts + 2);
        QCOMPARE(up()->getRunType(), int(UpgradeNode::Run_WriteMotor));
        QCOMPARE(bootAddresses(bootRequests(*drive()), BootSub_Reboot).size(), 1);
        QVERIFY(bootAddresses(bootRequests(*drive()), BootSub_EEPROMWrite).isEmpty());
        QVERIFY(waitState(CommuState_Online));
        QVERIFY(!drive()->bootMode());
    }

    // A failed write keeps its error on the bar through the restart that follows; the next job
    // starts from nothing rather than from the last job's end.
    void failureStaysOnTheBar()
    {
        open("ZV-M01-400W");
        QProgressBar *bar = child<QProgressBar>("progressBar_dlState");
        m_boot->injectResult(BootSub_ReadID, ERR_LOCK);
        QStringList texts;
        QMetaObject::Connection c = connect(up(), &UpgradeNode::signal_upgradeState, this,
                                            [&] { texts << bar->text(); }, Qt::QueuedConnection);
        button("pushButton_writeToServo")->click();
        QVERIFY(settle());
        QVERIFY(waitState(CommuState_Online));
        QCOMPARE(up()->getRunType(), int(UpgradeNode::Run_WriteMotor));
        QVERIFY(!texts.isEmpty());
        const QString failure = texts.filter(QStringLiteral("错误发生")).value(0);
        QVERIFY2(!failure.isEmpty(), qPrintable(texts.join('\n')));
        // Every report after the error, the restart's end included, leaves the error shown.
        QVERIFY2(!texts.mid(texts.indexOf(failure)).contains(QString::fromUtf8("传输完成! | 100%")),
                 qPrintable(texts.join('\n')));
        QCOMPARE(progressText(), failure);

        // The next job: the bar starts from 0 (its reports arrive queued, after the click).
        disconnect(c);
        m_dialogs->messages.clear();
        button("pushButton_readFromServo")->click();
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->text(), QStringLiteral("0%"));
        QVERIFY(settle());
        QCOMPARE(progressText(), QString::fromUtf8("传输完成! | 100%"));
    }

    void versionErrorInAWriteOnlyShowsInTheProgress()
    {
        open("ZV-M01-400W");
        const int restarts = m_boot->restarts();
        m_boot->injectResult(BootSub_ReadVersion, ERR_CMD);
        QStringList texts;
        QProgressBar *bar = child<QProgressBar>("progressBar_dlState");
        button("pushButton_writeToServo")->click();
        // After the editor's own connection, so the text is the one it has just set.
        QMetaObject::Connection c = connect(up(), &UpgradeNode::signal_upgradeState, this,
                                            [&] { texts << bar->text(); }, Qt::QueuedConnection);
        QVERIFY(settle());
        disconnect(c);
        QCOMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("信息: 传输完成!")});
        QCOMPARE(m_boot->restarts(), restarts + 2);
        QCOMPARE(bootAddresses(bootRequests(*drive()), BootSub_EEPROMWrite), QList<quint32>{0x4000});
        QVERIFY(texts.contains(QString::fromUtf8("读软件版本状态:读软件版本 错误发生! | 0%")));
    }

    void eepromBackup()
    {
        QByteArray pattern(0x4000, '\0');
        quint32 sum = 0;
        for (int i = 0; i < pattern.size(); ++i) {
            pattern[i] = char((i * 7 + 3) & 0xFF);
            sum += quint8(pattern.at(i));
        }
        m_boot->setEeprom(0, pattern);
        const QString path = m_dir.filePath("backup.prm");
        m_dialogs->fileReplies << path;
        button("pushButton_savePrm")->click();
        QVERIFY(settle());
        QCOMPARE(m_dialogs->files.size(), 1);
        QCOMPARE(m_dialogs->files.at(0).filter, QString::fromUtf8("Prm 文件 (*.prm)"));
        // The file is committed off the GUI thread; the message follows when it is on disk.
        QTRY_COMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("信息: prm文件读取完成!")});
        const QByteArray file = readAll(path);
        QCOMPARE(file.size(), 32768);
        QCOMPARE(file.left(16), QByteArray(16, '\0'));
        const quint32 word = quint32(quint8(file.at(16))) | quint32(quint8(file.at(17))) << 8
                             | quint32(quint8(file.at(18))) << 16 | quint32(quint8(file.at(19))) << 24;
        QCOMPARE(word, 0u - sum);
        QCOMPARE(file.mid(20, 0x4000), pattern);
        QCOMPARE(file.mid(20 + 0x4000), QByteArray(32768 - 20 - 0x4000, '\0'));
        // A backup only: as a parameter image it has no blocks.
        S_PrmFileInfo info;
        QCOMPARE(parsePrmImage(info, file), QString::fromUtf8("文件数据为空!"));
    }

    // The backup's outcome shows only once the worker's write has ended: while the commit is
    // held nothing is said and the old file stands. A refused commit keeps the old file, leaves
    // no temporary behind and says so; a good one replaces the file, then says it is done.
    void eepromBackupOutcomeFollowsTheCommit_data()
    {
        QTest::addColumn<bool>("commits");
        QTest::newRow("commit succeeds") << true;
        QTest::newRow("commit fails") << false;
    }
    void eepromBackupOutcomeFollowsTheCommit()
    {
        QFETCH(bool, commits);
        QTemporaryDir dir;
        const QString path = dir.filePath("backup.prm");
        const QByteArray old("an older backup");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(old), qint64(old.size()));
        }
        std::atomic_bool started{false}, release{false};
        m_func->setBackupWriter([&started, &release, commits](const QString &p, const QByteArray &d) {
            started = true;
            while (!release)
                QThread::msleep(1);
            QSaveFile file;
            if (GuardedFile::openForSave(file, p) != GuardedFile::Status::Ok || file.write(d) != d.size())
                return false;
            if (!commits)
                file.cancelWriting(); // the commit then fails and drops what was written
            return GuardedFile::commitSave(file) == GuardedFile::Status::Ok;
        });
        const auto restore = qScopeGuard([&] {
            release = true;
            m_func->setBackupWriter(ZKfile::Writer());
        });
        m_boot->setEeprom(0, QByteArray(0x4000, '\x33'));
        m_dialogs->fileReplies << path;
        button("pushButton_savePrm")->click();
        QVERIFY(settle());
        QTRY_VERIFY(started);
        QCoreApplication::processEvents();
        QVERIFY2(m_dialogs->shown().isEmpty(), qPrintable(m_dialogs->shown().join('|')));
        QCOMPARE(readAll(path), old);

        release = true;
        // The cause a cancelled save file gives, in the language Qt speaks here.
        QString cancelled;
        {
            QSaveFile probe(dir.filePath("probe"));
            QVERIFY(probe.open(QIODevice::WriteOnly));
            probe.cancelWriting();
            cancelled = probe.errorString();
            QVERIFY(!probe.commit());
        }
        const QString said = commits ? QString::fromUtf8("信息: prm文件读取完成!")
                                     : QString::fromUtf8("错误: 文件保存失败! Path:%1（%2）").arg(path, cancelled);
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->shown(), QStringList{said}, 10000);
        const QByteArray file = readAll(path);
        if (commits) {
            QCOMPARE(file.size(), 32768);
            QCOMPARE(file.mid(20, 0x4000), QByteArray(0x4000, '\x33'));
        } else {
            QCOMPARE(file, old);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"backup.prm"});
    }

    void eepromBackupWithoutATarget()
    {
        // Cancelled: nothing starts.
        m_dialogs->fileReplies << QString();
        button("pushButton_savePrm")->click();
        QVERIFY(!up()->isBusy()); // nothing was asked for: no job can start later
        QVERIFY(!up()->isRunning());
        QVERIFY(bootRequests(*drive()).isEmpty());
        QVERIFY(m_dialogs->messages.isEmpty());

        // A target that cannot be written: only that is said.
        const QString path = m_dir.filePath("missing-folder/backup.prm");
        m_dialogs->fileReplies << path;
        button("pushButton_savePrm")->click();
        QVERIFY(settle());
        QTRY_COMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("错误: 文件保存失败! Path:%1（%2）")
                                                         .arg(path, qt_error_string(ENOENT))});
        QVERIFY(!QFile::exists(path));
    }

    // A cancelled save-as dialog saves nothing and says nothing (an empty name used to be saved
    // to, and its failure shown).
    void saveAsCancelled()
    {
        open("ZV-M01-400W");
        const QStringList before = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        m_dialogs->files.clear();
        m_dialogs->fileReplies << QString();
        button("pushButton_saveas")->click();
        QCOMPARE(m_dialogs->files.size(), 1);
        QCoreApplication::processEvents();
        QVERIFY2(m_dialogs->messages.isEmpty(), qPrintable(m_dialogs->shown().join('|')));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }

    void requestsDuringAJobAreRefused()
    {
        m_dialogs->fileReplies << m_dir.filePath("first.prm") << m_dir.filePath("second.prm");
        button("pushButton_savePrm")->click();
        QVERIFY(up()->isRunning());
        button("pushButton_savePrm")->click();
        QCOMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("错误: 升级未完成!")});
        QVERIFY(settle());
        QCOMPARE(up()->getRunType(), int(UpgradeNode::Run_ReadEEPROM));
        QTRY_COMPARE(count(QString::fromUtf8("信息: prm文件读取完成!")), 1);
        QCOMPARE(QFileInfo(m_dir.filePath("first.prm")).size(), 32768);
        QVERIFY(!QFile::exists(m_dir.filePath("second.prm")));
        // Refused at once, without a transfer.
        QCOMPARE(bootAddresses(bootRequests(*drive()), BootSub_EEPROMRead).size(), 37);
    }

    void transfersNeedTheLink()
    {
        m_rig->launcher->unplug(0);
        QVERIFY(waitState(CommuState_Unable));
        button("pushButton_readFromServo")->click();
        button("pushButton_writeToServo")->click();
        QCOMPARE(m_dialogs->shown(), (QStringList{QString::fromUtf8("错误: 请先连接设备!"),
                                                  QString::fromUtf8("错误: 请先连接设备!")}));
        QVERIFY(!up()->isRunning());
        // A drive that answers as its boot loader: the user is told where it is and what to do.
        drive()->setBootMode(true);
        m_rig->launcher->plug(0);
        QVERIFY(waitState(CommuState_Upgrade));
        m_dialogs->messages.clear();
        button("pushButton_readFromServo")->click();
        button("pushButton_writeToServo")->click();
        const QString inBoot = QString::fromUtf8("错误: 驱动器处于Boot模式：请断电重启驱动器，或在固件更新窗口中重新下载。");
        QCOMPARE(m_dialogs->shown(), (QStringList{inBoot, inBoot}));
        QVERIFY(!up()->isRunning());
        QVERIFY(bootAddresses(bootRequests(*drive()), BootSub_EEPROMRead).isEmpty());
        QVERIFY(bootAddresses(bootRequests(*drive()), BootSub_JumpBoot).isEmpty());
        m_rig->launcher->unplug(0);
        QVERIFY(waitState(CommuState_Unable));
        drive()->setBootMode(false);
        m_rig->launcher->plug(0);
        QVERIFY(waitState(CommuState_Online));
    }

    // The empty description column never makes the tree scroll sideways by itself: it fills
    // the room the caption, value and unit columns leave, down to the width of its title.
    void descriptionColumnFillsTheRoomLeft_data()
    {
        QTest::addColumn<int>("room"); // viewport width beyond the first three columns
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("wide") << 400 << false;
        QTest::newRow("just the title") << 0 << false; // 0: the title's own width
        QTest::newRow("narrower than the values") << -80 << true;
    }

    void descriptionColumnFillsTheRoomLeft()
    {
        QFETCH(int, room);
        QFETCH(bool, scrolls);
        auto *tree = child<QTreeWidget>("treeWidget");
        QHeaderView *header = tree->header();
        auto restore = qScopeGuard([tree] {
            tree->setMinimumWidth(0);
            tree->setMaximumWidth(QWIDGETSIZE_MAX);
        });
        const int title = header->fontMetrics().horizontalAdvance(tree->headerItem()->text(3));
        const int three = tree->columnWidth(0) + tree->columnWidth(1) + tree->columnWidth(2);
        QVERIFY(tree->columnWidth(0) >= 200);
        QCOMPARE(tree->columnWidth(1), 150);
        const int target = three + (room ? room : header->minimumSectionSize());
        // The tree is given the width that leaves the viewport `target` wide.
        for (int i = 0; i < 3 && tree->viewport()->width() != target; ++i) {
            tree->setFixedWidth(tree->width() + target - tree->viewport()->width());
            QTRY_COMPARE(tree->width(), tree->minimumWidth());
        }
        QCOMPARE(tree->viewport()->width(), target);
        QCOMPARE(tree->columnWidth(0) + tree->columnWidth(1) + tree->columnWidth(2), three);
        // The title shows whole wherever the column is.
        QVERIFY2(tree->columnWidth(3) >= title, qPrintable(QString::number(tree->columnWidth(3))));
        QCOMPARE(tree->horizontalScrollBar()->maximum() > 0, scrolls);
        if (!scrolls) // no empty header area after it
            QCOMPARE(header->sectionViewportPosition(3) + header->sectionSize(3), target);
        else // scrolled to the end, the description column shows
            QCOMPARE(tree->horizontalScrollBar()->maximum(), header->length() - target);
    }

    void themeRestylesTheLabel()
    {
        open("ZV-M02-750W");
        QSettings *s = m_rig->rig->app()->settings();
        const QString before = s->value("App/Qss").toString();
        s->setValue("App/Qss", "Dark");
        m_func->applyOption("option/app");
        QCOMPARE(stateLabel()->styleSheet(),
                 QStringLiteral("background-color: %1; font-size: 12;").arg(themeColor("Dark", 28).name()));
        QCOMPARE(button("pushButton_readFromServo")->styleSheet(),
                 themeButtonStyleSheet("Dark", "QPushButton", 12, 5));
        s->setValue("App/Qss", before);
        m_func->applyOption("option/app");
    }

    // Another editor of the device: the custom folder is there already (logged), the user level
    // is read once, and before any load a theme change gives the label its "nothing loaded" look.
    void secondEditor()
    {
        QSettings *s = m_rig->rig->app()->settings();
        s->setValue("ZKOption/UserLevel", 1);
        LogCapture log;
        auto *second = new MotorParamEditorFunc(0, m_rig->rig->app());
        s->setValue("ZKOption/UserLevel", 4);
        QVERIFY(log.contains(QStringLiteral("Failed to create directory at")));
        QVERIFY2(m_dialogs->messages.isEmpty(), qPrintable(m_dialogs->shown().join(QLatin1Char('|'))));
        QWidget *w = second->widget();
        w->show();
        QVERIFY(!w->findChild<QPushButton *>("pushButton_savePrm")->isVisible());
        second->applyOption("option/app");
        QCOMPARE(w->findChild<QLabel *>("label_state_editor")->styleSheet(),
                 QStringLiteral("background-color: %1; color:%2; font-size: 12;")
                     .arg(themeColor(24).name(), themeColor(20).name()));
        delete second;
    }

    // Exactly one lost answer (the drive carries the request out) at each step of a motor data
    // read and write, with and without axis B jogging; the write ends every task of the drive
    // with its end writes before its jump to the boot loader. A read leaves the drive alone;
    // a write that fails after its jump restarts the drive itself and says where it is; a lost
    // jump or restart answer is judged by what the drive did, a lost image answer by the
    // read-back, and a lost read-back answer is asked again.
    void oneLostAnswerInATransfer_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("sub");  // boot-loader code whose answer is lost; -1: the jog's end write, 0x100: none
        QTest::addColumn<int>("nth");  // 1-based among the frames with that code
        QTest::addColumn<bool>("jog");
        QTest::addColumn<QString>("said");
        const QString done = QString::fromUtf8("信息: 传输完成!");
        const QString readFailed = QString::fromUtf8("错误: 传输过程发生错误!");
        struct Step
        {
            const char *name;
            int sub;
            int nth;
            bool finishes;
        };
        const QList<Step> writeSteps{{"jump", BootSub_JumpBoot, 1, true},
                                     {"read id", BootSub_ReadID, 1, false},
                                     {"version", BootSub_ReadVersion, 1, true},
                                     {"start", BootSub_JumpBoot, 2, false},
                                     {"motor image", BootSub_EEPROMWrite, 1, true},
                                     {"read-back", BootSub_EEPROMRead, 1, true},
                                     {"restart", BootSub_Reboot, 1, true}};
        for (bool jog : {false, true}) {
            const char *with = jog ? ", axis B jogging" : "";
            for (const Step &step : writeSteps)
                QTest::addRow("write, %s%s", step.name, with)
                    << true << step.sub << step.nth << jog << (step.finishes ? done : restartedAfterFailure());
            QTest::addRow("read%s", with) << false << int(BootSub_EEPROMRead) << 1 << jog << readFailed;
        }
        QTest::newRow("write, axis B jogging, no lost answer") << true << 0x100 << 1 << true << done;
        QTest::newRow("write, the jog's end write") << true << -1 << 1 << true << done;
    }

    void oneLostAnswerInATransfer()
    {
        QFETCH(bool, write);
        QFETCH(int, sub);
        QFETCH(int, nth);
        QFETCH(bool, jog);
        QFETCH(QString, said);
        const QByteArray before = m_boot->eeprom(motorParamAddress(0), 160);
        const auto restore = qScopeGuard([this, before] {
            tasks()->stopTask(kJogAxis, Task_Jog);
            m_boot->setEeprom(motorParamAddress(0), before);
        });
        open("ZV-M02-750W");
        if (jog)
            QVERIFY(startJog(kJogAxis));
        const int restarts = m_boot->restarts();
        const SimFaultOff off{drive().get()};
        auto seen = std::make_shared<std::atomic_int>(0);
        drive()->setFaultFilter([sub, nth, seen](const SimRequest &r) {
            if (sub == -1) {
                // The end write: command 0 to the jogging axis.
                quint8 axis = 0;
                uint area = 0;
                int index = 0;
                return r.function == 0x42 && (r.subFunction == 2 || r.subFunction == 4) && !r.values.isEmpty()
                       && DecodeVirtualAddr(r.busAddrs.value(0), axis, area, index) && axis == kJogAxis
                       && area == RegArea_Op && index == 1 && r.values.first() == 0 && ++*seen == nth;
            }
            return r.function == BootFunctionCode && r.subFunCode == sub && ++*seen == nth;
        });
        drive()->setFault(SimFault::NoAnswer, 1);
        drive()->clearFrameLog();
        m_dialogs->messages.clear();
        button(write ? "pushButton_writeToServo" : "pushButton_readFromServo")->click();
        QVERIFY(settle());
        QTRY_COMPARE_WITH_TIMEOUT(m_dialogs->shown(), QStringList{said}, 20000);
        QCOMPARE(*seen >= 1, sub != 0x100);
        QVERIFY(waitState(CommuState_Online));
        QVERIFY(!drive()->bootMode());
        const QList<BootRequest> boot = bootRequests(*drive());
        if (!write) {
            // Nothing but the read reached the boot loader's code: no jump, no restart.
            QCOMPARE(boot.size(), 1);
            QCOMPARE(m_boot->restarts(), restarts);
            // The jog went on all along.
            if (jog) {
                QCOMPARE(opReg(kJogAxis, 0), quint32(JogTask::kMode));
                QVERIFY(tasks()->getTask(Task_Jog)->getState(kJogAxis) > 0);
            }
            return;
        }
        // Into the boot loader and back, once: by the job that sent it there.
        QCOMPARE(m_boot->restarts(), restarts + 2);
        QCOMPARE(bootAddresses(boot, BootSub_Reboot).size(), 1);
        // The jog ended with its own end writes, command 0 then mode 0, before the jump.
        if (jog) {
            const QList<std::tuple<int, int, quint32>> ends = opWritesBefore(BootSub_JumpBoot);
            const int command = ends.indexOf(std::make_tuple(kJogAxis, 1, quint32(0)));
            const int mode = ends.indexOf(std::make_tuple(kJogAxis, 0, quint32(0)));
            QVERIFY2(command >= 0 && mode > command, qPrintable(QString::number(ends.size())));
            QVERIFY(!tasks()->hasRunningTask());
        }
        for (int axis = 0; axis < drive()->axisCount(); ++axis)
            QCOMPARE(opReg(axis, 0), 0u);
        if (said == QString::fromUtf8("信息: 传输完成!")) {
            S_MotorParamFile stored;
            QCOMPARE(parseMotorParamImage(stored, m_boot->eeprom(motorParamAddress(0), 160)), QString());
            QCOMPARE(stored.ratedPower, uint16_t(750));
        }
        // The editor works on afterwards.
        m_dialogs->messages.clear();
        button("pushButton_readFromServo")->click();
        QVERIFY(settle());
        QTRY_COMPARE(m_dialogs->shown(), QStringList{QString::fromUtf8("信息: 传输完成!")});
    }

    // A library file that is no regular file, or far larger than a motor file, is left out at
    // once (a FIFO used to stop the scan for ever); the good file beside it is listed.
    void libraryLeavesHostileFilesOut()
    {
        const QString custom = m_func->customFolder();
        QVERIFY(QFile::copy(m_library + "/ZEVO/ZV-M01-400W.ini", custom + "/Good.ini"));
        // Gone again even when a check below fails: later tests save into this folder.
        const auto removeAll = qScopeGuard([custom] {
            for (const char *name : {"/Good.ini", "/Fifo.ini", "/Null.ini", "/Huge.ini"})
                QFile::remove(custom + QLatin1String(name));
        });
        QCOMPARE(::mkfifo(QFile::encodeName(custom + "/Fifo.ini").constData(), 0600), 0);
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), custom + "/Null.ini")); // the scan only reads
        {
            QFile huge(custom + "/Huge.ini"); // sparse
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.resize(qint64(1) << 30));
        }
        m_func->slot_buttonGroup0(MotorParamEditorFunc::Source_Custom);
        const QStringList files = m_func->libraryFiles();
        QVERIFY(files.contains(custom + "/Good.ini"));
        for (const char *name : {"/Fifo.ini", "/Null.ini", "/Huge.ini"})
            QVERIFY(!files.contains(custom + QLatin1String(name)));
        for (const char *name : {"/Good.ini", "/Fifo.ini", "/Null.ini", "/Huge.ini"})
            QVERIFY(QFile::remove(custom + QLatin1String(name)));
        m_func->slot_buttonGroup0(MotorParamEditorFunc::Source_Maker);
        QCOMPARE(comboItems(), (QStringList{"ZV-M01-400W", "ZV-M02-750W"}));
    }

    // A second editor on a resource folder without the library: the custom folder is not made
    // (one level only), the maker scan says where it looked.
    // The question asks whether to make the folder: No leaves it missing, Yes makes an empty
    // maker library.
    void missingLibraryFolder_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("yes") << int(QMessageBox::Yes);
    }

    void missingLibraryFolder()
    {
        QFETCH(int, answer);
        QDir(m_library).removeRecursively();
        LogCapture log;
        m_dialogs->replies = {QMessageBox::StandardButton(answer)};
        auto *second = new MotorParamEditorFunc(0, m_rig->rig->app());
        QCOMPARE(m_dialogs->shown(),
                 QStringList{QString::fromUtf8("警告: 数据库地址错误! Path:%1\n是否创建该文件夹？").arg(m_library + "/ZEVO")});
        QCOMPARE(m_dialogs->messages.first().buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(!QFileInfo::exists(m_library + "/Custom"));
        QCOMPARE(QFileInfo(m_library + "/ZEVO").isDir(), answer == QMessageBox::Yes);
        QVERIFY(log.contains(QStringLiteral("Failed to create directory at")));
        QCOMPARE(second->widget()->findChild<QComboBox *>("comboBox_fileChoose")->count(), 0);
        delete second;
        QDir(m_library).removeRecursively();
        QVERIFY(m_rig->copyLibrary());
    }
};

QTEST_MAIN(tst_MotorParamEditor)
#include "tst_MotorParamEditor.moc"
