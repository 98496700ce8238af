// Every save dialog of the application, answered with a name without a suffix, in the whole
// application over one simulated drive: the file lands under the name with the chosen filter's
// suffix, so the open dialogs, which filter on it, find it again. A motor library saved that way,
// also outside the custom folder or with the library folder gone, keeps the editor's rows. Each
// dialog starts in a folder that exists (never in the program's own, never a missing desktop
// folder taken for a file name) and proposes a file name where the window has one.
#include "app/api/Dialogs.h"
#include "app/options/AppOption.h"
#include "device/catalogue/FuncCatalogue.h"
#include "functions/compensation/poscor/PosCorrectionFunc.h"
#include "functions/download/motor/MotorParamTree.h"
#include "functions/monitor/alarm/ErrorFuncFunc.h"
#include "functions/parameters/table/ParamTableFunc.h"
#include "oscilloscope/model/OscilloscopeModel.h"
#include "oscilloscope/model/SampleRing.h"
#include "oscilloscope/trace/TraceChannelKey.h"
#include "oscilloscope/windows/SaveFormatDialog.h"
#include "oscilloscope/windows/TraceContiFunc.h"
#include "tests/functions/download/MotorEditorRig.h"
#include "tests/oscilloscope/OscModelRig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

enum Dialog {
    PnFile,
    PosCorFile,
    BlackBoxCsv,
    EepromBackup,
    MotorInCustom,
    MotorElsewhere,
    MotorWithoutLibrary,
    ScopeRecording,
    ScopeCsv,
    ScopeProject,
    KeyScheme,
};

} // namespace

class tst_SaveDialogs : public QObject
{
    Q_OBJECT

    ZKTW::IFunction *open(int func) const
    {
        FuncManager *fm = m_rig->plugin()->getFuncManager(0);
        CDockWidgetCell *cell = fm ? fm->dockCells().value(func) : nullptr;
        if (!cell)
            return nullptr;
        if (!cell->dockWidget())
            cell->action()->trigger();
        return fm->getIFunction(E_FuncName(func));
    }
    TraceContiFunc *scope() const
    {
        CDockWidgetCell *cell = m_rig->plugin()->projectCells().value(FuncName_Trace);
        if (cell && !cell->dockWidget())
            cell->action()->trigger();
        return cell ? qobject_cast<TraceContiFunc *>(cell->function()) : nullptr;
    }
    MotorParamEditorFunc *motor() const { return m_rig->func.data(); }
    template <class T> T *motorChild(const char *name) const
    {
        return motor()->widget()->findChild<T *>(QString::fromLatin1(name));
    }
    // The editor's rows with a value, all editable: what a successful save must leave.
    QStringList motorValues() const
    {
        QStringList out;
        for (int type : {2, 7, 13, 14, 16}) {
            MotorParamItem *row = motor()->row(type);
            out << row->text(1) + ((row->flags() & Qt::ItemIsEditable) ? QString() : QStringLiteral(" (locked)"));
        }
        return out;
    }
    void loadMotor()
    {
        motorChild<QCheckBox>("checkBox_lib_zevo")->click();
        motorChild<QComboBox>("comboBox_fileChoose")->setCurrentText(QStringLiteral("ZV-M01-400W"));
        motorChild<QPushButton>("pushButton_open_editor")->click();
    }
    bool recordWave()
    {
        OscilloscopeModel *osc = scope()->model();
        if (!screens::waitFor([osc] { return osc->hasDeviceSet(); }, 15000))
            return false;
        if (!osc->isReceiveEmpty())
            return true;
        for (quint32 k : {TraceChannelKey::value(0, 0x10), TraceChannelKey::value(1, 0x12)})
            if (!oscrig::click(*osc, k, true))
                return false;
        osc->contiAction()->trigger();
        const bool filled =
            screens::waitFor([osc] { return osc->getDeviceReceive(0)->valueRings.at(1)->count() > 100; }, 10000);
        osc->contiAction()->trigger();
        return filled && screens::waitFor([osc] { return !osc->contiAction()->isChecked(); }, 5000) &&
               osc->calculationThread()->wait(10000);
    }

    // Saves through the dialog of kind with bare as the answer; the texts of the boxes shown.
    bool save(Dialog kind, const QString &bare)
    {
        DialogAnswers &d = *m_rig->dialogs;
        d.fileReplies = QStringList{bare};
        switch (kind) {
        case PnFile: {
            auto *table = qobject_cast<ParamTableFunc *>(open(FuncName_UserParam));
            if (!table)
                return false;
            table->saveActions().first()->trigger();
            return true;
        }
        case PosCorFile: {
            auto *poscor = qobject_cast<PosCorrectionFunc *>(open(FuncName_PosCor));
            if (!poscor)
                return false;
            poscor->slot_SaveAsFile();
            return true;
        }
        case BlackBoxCsv: {
            auto *alarms = qobject_cast<ErrorFuncFunc *>(open(FuncName_Error));
            if (!alarms || alarms->axisFuncs().isEmpty())
                return false;
            alarms->axisFuncs().first()->slot_saveBlackBoxData();
            return true;
        }
        case EepromBackup:
            motor()->slot_readPrmFile();
            return m_rig->settle();
        case MotorInCustom:
        case MotorElsewhere:
        case MotorWithoutLibrary:
            if (kind == MotorWithoutLibrary && !QDir(motor()->customFolder()).removeRecursively())
                return false;
            motor()->slot_saveAs();
            return true;
        case ScopeRecording:
        case ScopeCsv: {
            if (!recordWave())
                return false;
            d.onExec = [kind](QDialog *dialog) {
                auto *format = qobject_cast<SaveFormatDialog *>(dialog);
                if (!format)
                    return int(QDialog::Rejected);
                (kind == ScopeCsv ? format->csvButton() : format->recordingButton())->click();
                format->okButton()->click();
                return dialog->result();
            };
            scope()->toolButton(QStringLiteral("Trace/SaveWave"))->click();
            d.onExec = nullptr;
            return true;
        }
        case ScopeProject:
            if (!recordWave())
                return false;
            scope()->toolButton(QStringLiteral("Trace/SaveOscProject"))->click();
            return true;
        case KeyScheme: {
            AppOption page(m_rig->rig->app());
            auto *button = page.widget()->findChild<QPushButton *>(QStringLiteral("exportButton"));
            if (!button)
                return false;
            button->click();
            return true;
        }
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_rig.reset(new MotorEditorRig);
        QVERIFY(m_rig->start());
    }

    void cleanupTestCase() { m_rig.reset(); }

    void bareNameGetsTheSuffix_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("bare");     // relative to the test folder, or "custom/…"
        QTest::addColumn<QString>("suffix");   // of the filter the window asked with
        QTest::addColumn<QString>("shown");    // the box after the save, empty for none
        QTest::addColumn<QString>("proposed"); // the file name the dialog starts with, empty for a folder
        QTest::newRow("parameter file") << int(PnFile) << "PnFile_AB" << "zkpnprm" << "导出结果: 参数表文件保存成功!"
                                        << "PnFile_AB";
        QTest::newRow("position compensation") << int(PosCorFile) << "poscor" << "zkposcor" << ": 保存成功"
                                               << "PosCorrection.zkposcor";
        QTest::newRow("alarm black box") << int(BlackBoxCsv) << "blackbox" << "csv" << "" << "BlackBox.csv";
        QTest::newRow("parameter EEPROM backup") << int(EepromBackup) << "backup" << "prm" << "信息: prm文件读取完成!"
                                                 << "Motor.prm";
        QTest::newRow("motor library, custom folder") << int(MotorInCustom) << "custom/My-Motor" << "ini" << "" << "";
        QTest::newRow("motor library, elsewhere") << int(MotorElsewhere) << "Elsewhere" << "ini" << "" << "";
        QTest::newRow("motor library, no library folder")
            << int(MotorWithoutLibrary) << "NoLibrary" << "ini" << "警告: 数据库地址错误! Path:CUSTOM\n是否创建该文件夹？" << "";
        QTest::newRow("scope recording") << int(ScopeRecording) << "wave" << "zkosc" << ": 保存示波器文件成功！" << "Trace.zkosc";
        QTest::newRow("scope csv") << int(ScopeCsv) << "wave-table" << "csv" << ": 保存示波器文件成功！" << "Trace.csv";
        QTest::newRow("scope project") << int(ScopeProject) << "scope" << "zkoscpro" << ": 保存示波器配置文件成功！"
                                       << "Trace.zkoscpro";
        QTest::newRow("keyboard scheme") << int(KeyScheme) << "keys" << "kms" << "" << "";
    }

    void bareNameGetsTheSuffix()
    {
        QFETCH(int, kind);
        QFETCH(QString, bare);
        QFETCH(QString, suffix);
        QFETCH(QString, shown);
        QFETCH(QString, proposed);
        const QString custom = motor()->customFolder();
        QDir().mkpath(custom);
        const QString path =
            bare.startsWith(QLatin1String("custom/")) ? custom + bare.mid(6) : m_dir.filePath(bare);
        QFile::remove(path + QLatin1Char('.') + suffix);
        DialogAnswers &d = *m_rig->dialogs;
        d.messages.clear();
        d.files.clear();
        const bool motorRow = kind == MotorInCustom || kind == MotorElsewhere || kind == MotorWithoutLibrary;
        QStringList rows;
        if (motorRow) {
            loadMotor();
            rows = motorValues();
            QVERIFY(!rows.join(QString()).contains(QStringLiteral("locked")));
            QVERIFY(!rows.first().isEmpty());
        }

        QVERIFY(save(Dialog(kind), path));
        QCOMPARE(d.files.size(), 1);
        QCOMPARE(d.files.first().kind, ZKapi::Dialogs::FileKind::Save);
        QCOMPARE(ZKapi::Dialogs::filterSuffix(d.files.first().filter), suffix);
        // The dialog starts in a folder that is there, with the window's file name if it has one.
        const QFileInfo start(d.files.first().dir);
        if (proposed.isEmpty()) {
            QVERIFY2(start.isDir(), qPrintable(start.filePath()));
        } else {
            QCOMPARE(start.fileName(), proposed);
            QVERIFY2(QFileInfo(start.path()).isDir(), qPrintable(start.filePath()));
        }
        // Some saves read the drive first: the file and the message come when the job ends.
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(path + QLatin1Char('.') + suffix).isFile(), qPrintable(path + "." + suffix),
                                  30000);
        QVERIFY(!QFile::exists(path));
        shown.replace(QStringLiteral("CUSTOM"), custom);
        QTRY_COMPARE_WITH_TIMEOUT(d.shown(), shown.isEmpty() ? QStringList() : QStringList{shown}, 30000);
        if (motorRow) {
            // The rows keep the saved record, editable, whatever the library could load back.
            QCOMPARE(motorValues(), rows);
            if (kind == MotorInCustom) {
                QCOMPARE(motor()->editState(), int(MotorParamEditorFunc::Source_Custom));
                QCOMPARE(motorChild<QLabel>("label_state_editor")->text(), QString::fromUtf8("自定电机库 | Path: My-Motor"));
            } else {
                QVERIFY(!motorChild<QLabel>("label_state_editor")->text().contains(QString::fromUtf8("失败")));
            }
        }
    }

    // Where a dialog starts: the window's folder when it is there, else the folder of the last
    // file chosen in any dialog, else the home folder; never a missing folder.
    void startPathRules()
    {
        auto last = std::make_unique<QTemporaryDir>();
        const QString gone = m_dir.filePath(QStringLiteral("gone-folder"));
        QCOMPARE(ZKapi::Dialogs::startPath(m_dir.path(), QStringLiteral("a.csv")), m_dir.filePath(QStringLiteral("a.csv")));
        DialogAnswers &d = *m_rig->dialogs;
        d.fileReplies = QStringList{QDir(last->path()).filePath(QStringLiteral("x.csv"))};
        ZKapi::Dialogs::getOpenFileName(nullptr, QStringLiteral("t"), QString(), QStringLiteral("csv (*.csv)"));
        QCOMPARE(ZKapi::Dialogs::startPath(gone, QStringLiteral("a.csv")), QDir(last->path()).filePath(QStringLiteral("a.csv")));
        QCOMPARE(ZKapi::Dialogs::startPath(QString()), last->path());
        last.reset();
        QCOMPARE(ZKapi::Dialogs::startPath(gone, QStringLiteral("a.csv")), QDir::home().filePath(QStringLiteral("a.csv")));
        QCOMPARE(ZKapi::Dialogs::startPath(QString()), QDir::homePath());
    }

    // The helper's rules, on the filters the windows use.
    void suffixRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare") << "/tmp/a" << "INI 文件 (*.ini)" << "/tmp/a.ini";
        QTest::newRow("no blank before the patterns") << "/tmp/a" << "csv文件(*.csv)" << "/tmp/a.csv";
        QTest::newRow("full-width parentheses") << "/tmp/a" << "键盘映射方案（*.kms）" << "/tmp/a.kms";
        QTest::newRow("patterns only") << "/tmp/a" << "(*.csv)" << "/tmp/a.csv";
        QTest::newRow("first of several filters") << "/tmp/a" << "A (*.zkosc);;B (*.csv)" << "/tmp/a.zkosc";
        QTest::newRow("first of several patterns") << "/tmp/a" << "T (*.tar.gz *.tgz)" << "/tmp/a.tar.gz";
        QTest::newRow("own suffix kept") << "/tmp/a.ini" << "INI 文件 (*.ini)" << "/tmp/a.ini";
        QTest::newRow("other suffix kept") << "/tmp/a.txt" << "INI 文件 (*.ini)" << "/tmp/a.txt";
        QTest::newRow("dot in a folder only") << "/tmp/v1.2/a" << "INI 文件 (*.ini)" << "/tmp/v1.2/a.ini";
        QTest::newRow("cancelled") << "" << "INI 文件 (*.ini)" << "";
        QTest::newRow("any file") << "/tmp/a" << "All (*)" << "/tmp/a";
        QTest::newRow("any suffix") << "/tmp/a" << "All (*.*)" << "/tmp/a";
        QTest::newRow("no filter") << "/tmp/a" << "" << "/tmp/a";
        QTest::newRow("a folder") << "/tmp/" << "INI 文件 (*.ini)" << "/tmp/";
    }

    void suffixRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(ZKapi::Dialogs::withFilterSuffix(name, filter), expected);
        // Through the seam: what the answerer gives gets the same treatment.
        DialogAnswers d;
        d.fileReplies = QStringList{name};
        QCOMPARE(ZKapi::Dialogs::getSaveFileName(nullptr, QString(), QString(), filter), expected);
        // Open dialogs take a name as it is.
        d.fileReplies = QStringList{name};
        QCOMPARE(ZKapi::Dialogs::getOpenFileName(nullptr, QString(), QString(), filter), name);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<MotorEditorRig> m_rig;
};

QTEST_MAIN(tst_SaveDialogs)
#include "tst_savedialogs.moc"
