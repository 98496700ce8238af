/*
 * Checks the download step editor against files made by the fixtures: its state text and colour,
 * its stored path and the usable flag of the record for the step's kind must agree. A test builds
 * a step from the defaults, puts a file path in it and constructs the editor, which judges the
 * file at once; later files come in through checkFile or the choose button. Expected texts are put
 * together by small helpers that read the same bytes the editor is given. Widgets are found by
 * object name, so renaming one in the form breaks these tests. The last test covers the separate
 * wait window and its spinner.
 */
#include "app/api/Theme.h"
#include "functions/download/DLDStepConfig.h"
#include "functions/download/DownloadWaitWidget.h"

#include "devicelib/download/S_DefaultSteps.h"
#include "platform/spinner/WaitingSpinnerWidget.h"
#include "tests/support/DialogAnswers.h"
#include "tests/support/DownloadFixtures.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

using namespace ZK_DLD;

namespace {

// The file state's red as the theme shows it (no theme here: the light one, where red alone
// is too light to read).
QString redStyle()
{
    return QStringLiteral("color: %1;").arg(themeReadable(QColor(Qt::red), QString()).name());
}


// Table rows cast these to int, because Qt Test requires a streamed value to have exactly the type
// of its column.
enum StepKind { CoreStep, PrmStep, IniStep, XmlStep };

// Builds a step from the defaults of its kind. Without a path the file path stays empty, which the
// editor reports as unreadable.
S_StepConfig stepOf(int kind, const QString &path = QString())
{
    const S_DefaultSteps d;
    S_StepConfig s;
    switch (kind) {
    case CoreStep:
        s = d.FlashWrite;
        s.flashWrite.filePath = path;
        // Returns here because a core step keeps its path in flashWrite; the shared tail below
        // sets the writeEEPROM path that the other kinds use.
        return s;
    case PrmStep:
        s = d.EEPROMWrite_prm;
        break;
    case IniStep:
        s = d.EEPROMWrite_ini;
        break;
    default:
        s = d.EEPROMWrite_xml;
        break;
    }
    s.writeEEPROM.filePath = path;
    return s;
}

// findChild gives null for an unknown name and the result is used directly, so the object name
// must match the form.
QString stateText(const DLDStepConfig &e)
{
    return e.findChild<QTextBrowser *>(QStringLiteral("textBrowser_fileState"))->toPlainText();
}

QString stateStyle(const DLDStepConfig &e)
{
    return e.findChild<QTextBrowser *>(QStringLiteral("textBrowser_fileState"))->styleSheet();
}

// Each kind has its own record in the editor, so only the record belonging to the step's kind is
// asked.
bool usable(const DLDStepConfig &e, int kind)
{
    switch (kind) {
    case CoreStep:
        return e.coreFileInfo().usable;
    case PrmStep:
        return e.prmFileInfo().usable;
    case IniStep:
        return e.motorParamFile().usable;
    default:
        return e.xmlFileInfo().usable;
    }
}

// A header text up to its zero padding.
QString latin1(const QByteArray &b, int offset, int size)
{
    // mid() makes a terminated copy, and reading it as a C string stops at the first zero byte.
    // "ABC" padded to 64 bytes gives three characters, while a full field stops at its own size.
    return QString::fromLatin1(b.mid(offset, size).constData());
}

// Callers may pass "%1" as the path to get a template. The arguments must therefore go in through
// one arg() call: it replaces all markers in a single pass and leaves the inserted "%1" alone,
// whereas chained calls would put the project name there. The name, version and date fields lie
// back to back: 1280 + 64 = 1344, 1344 + 8 = 1352.
QString coreText(const QString &path, const QByteArray &file, const QString &size)
{
    return QStringLiteral("文件地址：%1 \n 状态：文件可烧写 \n 文件信息：\n     工程名称：%2\n     版本：%3\n     构建日期：%4\n"
                          "     文件大小：%5k")
        .arg(path, latin1(file, 1280, 64), latin1(file, 1344, 8), latin1(file, 1352, 12), size);
}

// Uses a single arg() call for the same reason, so "%1" survives as the path.
QString badText(const QString &path, const QString &why)
{
    return QStringLiteral("文件地址：%1 \n 状态：格式错误！\n 错误信息：%2").arg(path, why);
}

} // namespace

class tst_DLDStepConfig : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests of the run and removed with the object. Data rows reuse names such as
    // state.bin, so each row writes its file before building an editor on it.
    QTemporaryDir m_dir;

    QString file(const QString &name, const QByteArray &bytes)
    {
        return fixtures::writeFile(m_dir.path(), name, bytes);
    }

private slots:
    // The state texts of every kind, exactly, with their spacing.
    void stateTexts_data()
    {
        // The order and types here must match the values streamed in each row and the QFETCH lines
        // of the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("good");
        QTest::addColumn<QString>("text"); // %1 = path

        fixtures::CoreSpec core;
        const QByteArray small = fixtures::coreFirmware(core);
        // 1 << 20 is 1048576 bytes, shown as 1048576 / 1024 = 1024k; the 1.5k of the first row is
        // 1536 bytes.
        core.size = 1 << 20;
        const QByteArray mib = fixtures::coreFirmware(core);
        fixtures::CoreSpec core3;
        core3.name = "X_PRJ_CORE3_2Axis_v_x";
        QTest::newRow("core 1.5k") << int(CoreStep) << small << true << coreText("%1", small, "1.5");
        QTest::newRow("core 1024k") << int(CoreStep) << mib << true << coreText("%1", mib, "1024");
        // One byte short of the 1536 accepted above, so this pins the lower size limit.
        QTest::newRow("core 1535 bytes") << int(CoreStep) << small.left(1535) << false
                                         << badText("%1", QString::fromUtf8("文件大小不正确!"));
        // This editor is given no flow core, yet a CORE3 name is still refused, with the format
        // message rather than one about the flow.
        QTest::newRow("core CORE3") << int(CoreStep) << fixtures::coreFirmware(core3) << false
                                    << badText("%1", QString::fromUtf8("文件格式不正确!"));

        fixtures::PrmSpec prm;
        prm.nonEmptyBlocks = 2;
        // The expected name is read from the 32 bytes at offset 36 of a second image built from
        // the same spec, so the fixture must give equal bytes for equal specs. The axis count of 2
        // goes with the two non-empty blocks set above.
        QTest::newRow("prm") << int(PrmStep) << fixtures::prmImage(prm) << true
                             << QStringLiteral("文件地址：%1 \n 状态：文件可烧写 \n 文件信息：\n     工程名称：%2\n     轴数：2\n ")
                                    .arg("%1", latin1(fixtures::prmImage(prm), 36, 32));
        QTest::newRow("prm checksum") << int(PrmStep) << fixtures::withPrmChecksum(fixtures::prmImage(), 0) << false
                                      << badText("%1", QString::fromUtf8("校验和不正确!"));
        QTest::newRow("prm size") << int(PrmStep) << fixtures::prmImage().left(100) << false
                                  << badText("%1", QString::fromUtf8("文件大小不正确!"));
        QTest::newRow("ini") << int(IniStep) << fixtures::motorIni(fixtures::motorImage(true), true) << true
                             << QStringLiteral("文件地址：%1 \n 状态：文件可烧写 \n");
        QTest::newRow("ini checksum") << int(IniStep) << fixtures::motorIni(QByteArray(160, '\1')) << false
                                      << badText("%1", QString::fromUtf8("校验和不正确!"));
        // Checksum right, no motor in it: refused by the same test as the motor editor's write.
        QTest::newRow("ini all zero") << int(IniStep) << fixtures::motorIni(QByteArray(160, '\0')) << false
                                      << badText("%1", QString::fromUtf8("文件数据处于不可用状态!"));
        QTest::newRow("xml") << int(XmlStep) << fixtures::escImage(3000) << true
                             << QStringLiteral("文件地址：%1 \n 状态：文件可烧写 \n");
        // An existing file of zero bytes is a format error about its size; the unreadable text is
        // kept for files that cannot be read.
        QTest::newRow("xml empty") << int(XmlStep) << QByteArray() << false
                                   << badText("%1", QString::fromUtf8("文件大小不正确!"));
    }

    void stateTexts()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, good);
        QFETCH(QString, text);
        const QString path = file(QStringLiteral("state.bin"), bytes);
        // The constructor does the check: no checkFile call follows, so the file has to be on disk
        // by now.
        DLDStepConfig e(stepOf(kind, path));
        // Fills in the "%1" that the table left in place of the path, which is not known until the
        // file is written.
        QCOMPARE(stateText(e), text.arg(path));
        QCOMPARE(stateStyle(e), good ? QStringLiteral("color: green;") : redStyle());
        QCOMPARE(e.filePath(), path);
        QCOMPARE(usable(e, kind), good);
    }

    void emptyPathIsUnreadable()
    {
        DLDStepConfig e(stepOf(PrmStep));
        // The blank after the colon is the one that follows the path in the normal text, left over
        // when the path is empty.
        QCOMPARE(stateText(e), QStringLiteral("文件地址： \n 状态：不可读！"));
        QCOMPARE(stateStyle(e), redStyle());
        QCOMPARE(e.filePath(), QString());
        QVERIFY(!e.prmFileInfo().usable);
    }

    // A later bad or unreadable file leaves nothing usable: no earlier bytes go out.
    void laterFilesReplaceTheRecord_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("good");
        QTest::addColumn<QByteArray>("bad");
        // The bad contents can all be opened but not accepted, so they lead to the format error;
        // the missing file is tried separately in the test.
        QTest::newRow("core") << int(CoreStep) << fixtures::coreFirmware() << QByteArray(10, 'x');
        QTest::newRow("prm") << int(PrmStep) << fixtures::prmImage() << fixtures::prmImage().left(10);
        QTest::newRow("ini") << int(IniStep) << fixtures::motorIni(fixtures::motorImage()) << QByteArray("[EEprom]");
        QTest::newRow("xml") << int(XmlStep) << fixtures::escImage() << QByteArray();
    }

    void laterFilesReplaceTheRecord()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, good);
        QFETCH(QByteArray, bad);
        const QString goodPath = file(QStringLiteral("good.bin"), good);
        DLDStepConfig e(stepOf(kind, goodPath));
        QVERIFY(usable(e, kind));

        e.checkFile(file(QStringLiteral("bad.bin"), bad));
        QVERIFY(!usable(e, kind));
        QVERIFY(stateText(e).contains(QStringLiteral("格式错误！")));

        // Loads the good file again so the missing file meets a usable record. Without this the
        // record would already be unusable from the bad file, and the check after it would prove
        // nothing.
        e.checkFile(goodPath);
        QVERIFY(usable(e, kind));
        const QString gone = m_dir.filePath(QStringLiteral("gone.bin"));
        e.checkFile(gone);
        QVERIFY(!usable(e, kind));
        QCOMPARE(stateText(e), QStringLiteral("文件地址：%1 \n 状态：不可读！").arg(gone));
        QCOMPARE(e.filePath(), gone);
        // For the core and prm rows this shows that the loaded bytes themselves are dropped, not
        // only the usable flag.
        QCOMPARE(e.coreFileInfo().fileData, QByteArray());
        QCOMPARE(e.prmFileInfo().data, QByteArray());
    }

    // A core image must suit its flow and the drive it goes to.
    void coreImagesSuitTheirFlow_data()
    {
        QTest::addColumn<int>("flowCore");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<quint32>("length");
        QTest::addColumn<int>("size");
        // The reason doubles as the verdict, so no separate flag is needed that could disagree
        // with it.
        QTest::addColumn<QString>("why"); // empty: usable
        const QByteArray core1 = "X_PRJ_CORE1_2Axis_v_x";
        const QByteArray core2 = "X_PRJ_CORE2_2Axis_v_x";
        const QByteArray other = "PLAIN-IMAGE";
        // The usual range ends at 0x98100000, well inside 32 bits, and its 0x100000 bytes hold the
        // 1536-byte image. A row that changes one of these values therefore fails for that value
        // alone.
        const quint32 a = 0x98000000, l = 0x100000;
        QTest::newRow("core1 file for core1") << 1 << core1 << a << l << 1536 << QString();
        QTest::newRow("CORE2 file for core1") << 1 << core2 << a << l << 1536 << QString::fromUtf8("不是CORE1固件!");
        QTest::newRow("plain file for core1") << 1 << other << a << l << 1536 << QString::fromUtf8("不是CORE1固件!");
        QTest::newRow("4Axis file on two axes") << 1 << QByteArray("X_PRJ_CORE1_4Axis_v_x") << a << l << 1536
                                                << QString::fromUtf8("轴数与驱动器不符!");
        // 1536 bytes against a range of 1535: one byte too many is enough to be refused.
        QTest::newRow("core1 larger than its range") << 1 << core1 << a << 1535u << 1536
                                                     << QString::fromUtf8("文件超出擦除范围!");
        // 1536 bytes would not fit in 0 either, but a zero length must be named as such instead of
        // as an overrun.
        QTest::newRow("core1 length 0") << 1 << core1 << a << 0u << 1536 << QString::fromUtf8("擦除长度为0!");
        // 0xFFFFF000 + 0x2000 = 0x100001000, which no longer fits in 32 bits. The length of 8192
        // would hold the image, so only the end address is at fault; a sum kept in 32 bits would
        // wrap to 0x1000 and miss it.
        QTest::newRow("core1 range past 32 bits") << 1 << core1 << 0xFFFFF000u << 0x2000u << 1536
                                                  << QString::fromUtf8("地址超出范围!");
        QTest::newRow("core2 file for core2") << 2 << core2 << a << l << 1536 << QString();
        // The two flows differ: an image naming no core passes for core2 but is refused for core1
        // above.
        QTest::newRow("plain file for core2") << 2 << other << a << l << 1536 << QString();
        QTest::newRow("CORE1 file for core2") << 2 << core1 << a << l << 1536 << QString::fromUtf8("不是CORE2固件!");
        // Together with the next row this fixes the limit as inclusive: 0x100000 bytes pass,
        // 0x100001 do not.
        QTest::newRow("core2 past 1 MiB") << 2 << other << a << l << 0x100001 << QString::fromUtf8("文件超出擦除范围!");
        QTest::newRow("core2 of exactly 1 MiB") << 2 << other << a << l << 0x100000 << QString();
    }

    void coreImagesSuitTheirFlow()
    {
        QFETCH(int, flowCore);
        QFETCH(QByteArray, name);
        QFETCH(quint32, address);
        QFETCH(quint32, length);
        QFETCH(int, size);
        QFETCH(QString, why);
        fixtures::CoreSpec spec;
        spec.name = name;
        spec.core1Addr = address;
        spec.core1Length = length;
        spec.size = size;
        const QString path = file(QStringLiteral("core.bin"), fixtures::coreFirmware(spec));
        // The last argument is the drive's axis count, against which the 4Axis name is refused.
        DLDStepConfig e(stepOf(CoreStep, path), flowCore, 2);
        QCOMPARE(e.coreFileInfo().usable, why.isEmpty());
        if (why.isEmpty())
            QCOMPARE(stateStyle(e), QStringLiteral("color: green;"));
        else
            QCOMPARE(stateText(e), badText(path, why));
    }

    // The hidden panel shows the step record.
    void showsTheStep()
    {
        S_StepConfig s = stepOf(CoreStep);
        s.stepName = QStringLiteral("core1程序烧录");
        DLDStepConfig e(s);
        QCOMPARE(e.findChild<QLabel *>(QStringLiteral("label_stepName"))->text(), s.stepName);
        auto field = [&](const char *name) { return e.findChild<QLineEdit *>(QLatin1String(name))->text(); };
        // The expected widths differ: two hex digits for the main code, four for the sub code, and
        // plain decimal for length and time.
        QCOMPARE(field("lineEdit_mainFunCode"), QStringLiteral("0x50"));
        QCOMPARE(field("lineEdit_SubFunCode"), QStringLiteral("0x0005"));
        QCOMPARE(field("lineEdit_MaxDataFrameLen"), QStringLiteral("2816"));
        QCOMPARE(field("lineEdit_MaxWaitTime"), QStringLiteral("500"));
        QVERIFY(e.findChild<QCheckBox *>(QStringLiteral("checkBox_requireInBoot"))->isChecked());
        QVERIFY(!e.findChild<QCheckBox *>(QStringLiteral("checkBox_isReconnect"))->isChecked());
        QVERIFY(!e.findChild<QCheckBox *>(QStringLiteral("checkBox_requireInApp"))->isChecked());
        // Children of a window that is not shown all report as invisible. Without this call the
        // check on widget_dev would pass for the wrong reason and the one on the state text would
        // fail.
        e.show();
        QVERIFY(!e.findChild<QWidget *>(QStringLiteral("widget_dev"))->isVisible());
        QVERIFY(e.findChild<QWidget *>(QStringLiteral("textBrowser_fileState"))->isVisible());
        QCOMPARE(e.step().stepName, s.stepName);
    }

    // The file choice starts at the path the editor was built with, whatever was chosen since;
    // a cancelled choice checks the empty name.
    void fileChoice_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("filter");
        QTest::newRow("core") << int(CoreStep) << "Core Binary Files (*.bin)";
        QTest::newRow("prm") << int(PrmStep) << "伺服参数文件 (*.prm)";
        QTest::newRow("ini") << int(IniStep) << "电机参数文件 (*.ini)";
        QTest::newRow("xml") << int(XmlStep) << "EtherCAT参数文件 (*.bin)";
    }

    void fileChoice()
    {
        QFETCH(int, kind);
        QFETCH(QString, filter);
        DialogAnswers dialogs;
        // Only the path is made, not the file: the dialog must start there as long as the folder
        // exists.
        const QString first = m_dir.filePath(QStringLiteral("first.bin"));
        const QString chosen = file(QStringLiteral("chosen.bin"), QByteArray(3, 'x'));
        DLDStepConfig e(stepOf(kind, first));
        QPushButton *choose = e.findChild<QPushButton *>(QStringLiteral("pushButton_fileChoose"));
        // One reply for two clicks: the second click finds the list empty, which counts as a
        // cancelled dialog.
        dialogs.fileReplies = QStringList{chosen};
        choose->click();
        QCOMPARE(e.filePath(), chosen);
        choose->click(); // cancelled
        QCOMPARE(dialogs.files.size(), 2);
        for (const auto &r : dialogs.files) {
            QCOMPARE(r.kind, ZKapi::Dialogs::FileKind::Open);
            QCOMPARE(r.caption, QStringLiteral("选择文件"));
            // Holds for the second request too, although the editor's path was the chosen file by
            // then.
            QCOMPARE(r.dir, first);
            QCOMPARE(r.filter, filter);
        }
        // Cancelling does not keep the earlier choice: the path is emptied and nothing stays
        // usable.
        QCOMPARE(e.filePath(), QString());
        QCOMPARE(stateText(e), QStringLiteral("文件地址： \n 状态：不可读！"));
        QCOMPARE(stateStyle(e), redStyle());
        QVERIFY(!usable(e, kind));

        // A step whose folder is gone starts the dialog in a folder that is there.
        DLDStepConfig gone(stepOf(kind, m_dir.filePath(QStringLiteral("gone/first.bin"))));
        // No reply is left, so this dialog is cancelled as well; only the folder it was asked to
        // start in matters.
        gone.findChild<QPushButton *>(QStringLiteral("pushButton_fileChoose"))->click();
        QCOMPARE(dialogs.files.size(), 3);
        QCOMPARE(dialogs.files.last().dir, ZKapi::Dialogs::startPath(QString()));
        // The comparison above would also hold if both sides named a folder that is not there, so
        // its existence is checked on its own.
        QVERIFY(QFileInfo(dialogs.files.last().dir).isDir());
    }

    void waitWindow()
    {
        DownloadWaitWidget w;
        QVERIFY(!w.parent());
        // Equal size, minimum and maximum mean that the window cannot be resized.
        QCOMPARE(w.size(), QSize(200, 100));
        QCOMPARE(w.minimumSize(), QSize(200, 100));
        QCOMPARE(w.maximumSize(), QSize(200, 100));
        QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(w.findChild<QLabel *>(QStringLiteral("label"))->text(), QStringLiteral("程序升级中..."));
        WaitingSpinnerWidget *s = w.spinner();
        QCOMPARE(s->window(), &w); // laid out in the inner widget
        QCOMPARE(s->parentWidget()->objectName(), QStringLiteral("widget"));
        QCOMPARE(s->color(), QColor(26, 170, 85));
        QCOMPARE(s->numberOfLines(), 12);
        QCOMPARE(s->roundness(), 70.0);
        QCOMPARE(s->trailFadePercentage(), 70.0);
        QCOMPARE(s->minimumTrailOpacity(), 15.0);
        QCOMPARE(s->lineLength(), 10);
        QCOMPARE(s->lineWidth(), 5);
        QCOMPARE(s->innerRadius(), 10);
        QCOMPARE(s->revolutionsPerSecond(), 1.0);
        // Spinning and animating are separate states: the spinner is switched on from
        // construction, but it animates only while it can be seen.
        QVERIFY(s->isSpinning());
        QVERIFY(!s->isAnimating()); // hidden: nothing ticks
        w.show();
        // Showing a window is asynchronous with the window system, so the test waits for exposure
        // before it expects animation.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(s->isAnimating());
        w.hide();
        // Checked without a wait: hiding has to stop the animation at once.
        QVERIFY(!s->isAnimating());
    }
};

// Supplies main() with an application object that allows widgets. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_DLDStepConfig)
#include "tst_DLDStepConfig.moc"
