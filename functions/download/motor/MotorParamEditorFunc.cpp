#include "functions/download/motor/MotorParamEditorFunc.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/IDeviceManager.h"
#include "app/api/Theme.h"
#include "devicelib/download/DownloadFileReader.h"
#include "devicelib/download/FirmwareImages.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/download/UpgradeNode.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/nodes/ZKServoNode.h"
#include "devicelib/registers/ServoModel.h"
#include "device/functions/FuncManager.h"
#include "functions/download/motor/MotorParamEditorForm.h"
#include "functions/download/motor/MotorParamTree.h"
#include "platform/files/GuardedFile.h"
#include "tasks/core/TaskManager.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>

namespace {

constexpr int EepromImageSize = 0x8000;
constexpr int EepromHeaderSize = 20;

QString libraryRoot(ZKapi::IApplication *app)
{
    return (app ? app->resourcePath() : QString()) + QStringLiteral("/Database/MotorLib");
}

} // namespace

MotorParamEditorFunc::MotorParamEditorFunc(int deviceIndex, QObject *app)
    : ZKTW::IFunction(deviceIndex, app), ui(new MotorParamEditorForm), m_widget(new QWidget)
{
    ui->setupUi(m_widget);
    ZKapi::IApplication *a = application();
    ui->pushButton_savePrm->setVisible(a && a->userLevel() == 4);

    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    QPointer<CommuNode> commu = devices ? devices->getCommuNode(deviceIndex) : QPointer<CommuNode>();
    int axisCount = 4;
    if (ZKServoNode *node = commu ? commu->getServoNode() : nullptr) {
        m_upgrade = node->getUpgradeNode();
        QPointer<ServoModel> model = node->getServoModel();
        axisCount = model ? model->getAxisNum() : node->getAxisNum();
    }
    if (m_upgrade)
        connect(m_upgrade.data(), &QThread::finished, this, &MotorParamEditorFunc::onJobFinished);

    m_makerFolder = libraryRoot(a) + QStringLiteral("/") + QStringLiteral("ZEVO");
    m_customFolder = libraryRoot(a) + QStringLiteral("/") + QStringLiteral("Custom");
    // One level only: the library root itself is never made here.
    if (QDir().mkdir(QDir(m_customFolder).absolutePath()))
        qDebug() << "Directory created successfully at" << m_customFolder;
    else
        qWarning() << "Failed to create directory at" << m_customFolder;

    connect(ui->pushButton_open_editor, &QPushButton::clicked, this, &MotorParamEditorFunc::slot_openEditor);
    connect(ui->pushButton_readFromServo, &QPushButton::clicked, this, &MotorParamEditorFunc::slot_readFromServo);
    connect(ui->pushButton_writeToServo, &QPushButton::clicked, this, &MotorParamEditorFunc::slot_writeToServo);
    connect(ui->pushButton_saveas, &QPushButton::clicked, this, &MotorParamEditorFunc::slot_saveAs);
    connect(ui->pushButton_canncel, &QPushButton::clicked, this, &MotorParamEditorFunc::slot_Canncel);
    connect(ui->pushButton_savePrm, &QPushButton::clicked, this, &MotorParamEditorFunc::slot_readPrmFile);

    m_rows = createMotorParamRows(ui->treeWidget);
    ui->treeWidget->expandAll();
    // 200 and 150, or what the deepest caption and the longest unit need in this font.
    ui->treeWidget->resizeColumnToContents(0);
    ui->treeWidget->setColumnWidth(0, qMax(200, ui->treeWidget->columnWidth(0)));
    ui->treeWidget->setColumnWidth(1, 150);
    ui->treeWidget->resizeColumnToContents(2);
    // The description column stays empty: it takes the room left, and where there is none it
    // is as narrow as its title, so no horizontal scrolling is needed just to reach it.
    ui->treeWidget->resizeColumnToContents(3);
    ui->treeWidget->header()->setMinimumSectionSize(ui->treeWidget->columnWidth(3));
    ui->treeWidget->header()->setStretchLastSection(true);

    m_libraryGroup = new QButtonGroup(m_widget);
    m_libraryGroup->setExclusive(true);
    m_libraryGroup->addButton(ui->checkBox_lib_zevo, Source_Maker);
    m_libraryGroup->addButton(ui->checkBox_lib_custom, Source_Custom);
    m_axisGroup = new QButtonGroup(m_widget);
    m_axisGroup->setExclusive(true);
    const QList<QCheckBox *> axes{ui->checkBox_axis_1, ui->checkBox_axis_2, ui->checkBox_axis_3, ui->checkBox_axis_4};
    for (int i = 0; i < axes.size(); ++i) {
        m_axisGroup->addButton(axes.at(i), i);
        // An axis the drive does not have has no motor data to read or write.
        axes.at(i)->setEnabled(i == 0 || i < axisCount);
    }
    connect(m_libraryGroup, &QButtonGroup::idClicked, this, &MotorParamEditorFunc::slot_buttonGroup0);
    connect(m_axisGroup, &QButtonGroup::idClicked, this, &MotorParamEditorFunc::slot_buttonGroup1);
    ui->checkBox_lib_zevo->setChecked(true);
    ui->checkBox_axis_1->setChecked(true);

    const QString error = scanLibrary(m_makerFolder);
    if (!error.isEmpty())
        askForLibraryFolder(error, m_makerFolder);

    ui->progressBar_dlState->setAlignment(Qt::AlignCenter);
    ui->progressBar_dlState->setValue(0);
    ui->progressBar_dlState->setTextVisible(true);
    ui->pushButton_canncel->hide();
    styleButtons(currentTheme());
}

MotorParamEditorFunc::~MotorParamEditorFunc()
{
    if (m_upgrade)
        m_upgrade->wait();
    delete m_widget;
    delete ui;
}

S_FuncInfo MotorParamEditorFunc::info()
{
    return g_FuncInfoMap.value(FuncName_MotorEncoder);
}

QPointer<QWidget> MotorParamEditorFunc::widget()
{
    return m_widget;
}

void MotorParamEditorFunc::applyOption(QString option)
{
    if (option != QLatin1String("option/app"))
        return;
    styleButtons(currentTheme());
    styleStateLabel();
}

void MotorParamEditorFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void MotorParamEditorFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}

void MotorParamEditorFunc::slot_buttonGroup0(int index)
{
    const QString folder = index == Source_Maker ? m_makerFolder : m_customFolder;
    const QString error = scanLibrary(folder);
    if (!error.isEmpty())
        askForLibraryFolder(error, folder);
}

void MotorParamEditorFunc::slot_buttonGroup1(int index)
{
    Q_UNUSED(index)
}

void MotorParamEditorFunc::slot_canncelWR() {}

void MotorParamEditorFunc::slot_openEditor()
{
    loadRecord(ui->checkBox_lib_zevo->isChecked() ? Source_Maker : Source_Custom,
               ui->comboBox_fileChoose->currentText());
}

QString MotorParamEditorFunc::scanLibrary(QString folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return tr("数据库地址错误!") + QStringLiteral(" Path:") + folder;
    m_library.clear();
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.ini")}, QDir::Files, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        // Through the download reader's guarded open: regular files of motor-file size only.
        const S_DownloadFileRead read = readDownloadFile(file.absoluteFilePath(), E_DownloadFile::MotorIni);
        if (!read.ok())
            continue;
        S_MotorParamFile record;
        if (parseMotorParamIni(record, read.bytes).isEmpty())
            m_library.insert(file.absoluteFilePath(), record);
    }
    ui->comboBox_fileChoose->clear();
    for (auto it = m_library.cbegin(); it != m_library.cend(); ++it)
        ui->comboBox_fileChoose->addItem(QFileInfo(it.key()).baseName());
    return QString();
}

bool MotorParamEditorFunc::findLibraryFile(QString baseName, S_MotorParamFile &out)
{
    out.usable = false;
    for (auto it = m_library.cbegin(); it != m_library.cend(); ++it) {
        if (QFileInfo(it.key()).baseName() == baseName) {
            out = it.value();
            return true;
        }
    }
    return false;
}

void MotorParamEditorFunc::loadRecord(int source, QString name)
{
    bool ok = false;
    if (source == Source_Maker || source == Source_Custom)
        ok = findLibraryFile(name, m_loaded);
    else
        ok = m_loaded.usable;
    m_loadOk = ok;
    m_editState = source;

    if (source == Source_Maker)
        ui->label_state_editor->setText(ok ? tr("ZEVO电机库 | Path: %1").arg(name)
                                           : tr("ZEVO电机库打开失败！ | %1").arg(name));
    else if (source == Source_Custom)
        ui->label_state_editor->setText(ok ? tr("自定电机库 | Path: %1").arg(name)
                                           : tr("自定电机库打开失败! | Path: %1").arg(name));
    else
        ui->label_state_editor->setText(tr("伺服内部参数 | 轴%1").arg(m_loaded.axisIndex));
    styleStateLabel();

    setRowsEditable(ok);
    for (MotorParamItem *row : qAsConst(m_rows)) {
        m_edited = m_loaded;
        fillMotorParamItem(row, m_loaded);
    }
}

void MotorParamEditorFunc::setRowsEditable(bool editable)
{
    for (MotorParamItem *row : qAsConst(m_rows)) {
        if (MotorParamItem::isLeafType(row->type()))
            row->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled);
    }
}

void MotorParamEditorFunc::styleButtons(QString theme)
{
    const QString sheet = themeButtonStyleSheet(theme, QStringLiteral("QPushButton"), 12, 5);
    for (QPushButton *b : {ui->pushButton_open_editor, ui->pushButton_canncel, ui->pushButton_readFromServo,
                           ui->pushButton_writeToServo, ui->pushButton_savePrm, ui->pushButton_saveas})
        b->setStyleSheet(sheet);
}

void MotorParamEditorFunc::styleStateLabel()
{
    const QString spaced = QStringLiteral("background-color: %1; font-size: 12;");
    QString sheet;
    switch (m_editState) {
    case Source_Maker:
        sheet = spaced.arg(themeColor(m_loadOk ? 28 : 25).name());
        break;
    case Source_Custom:
        sheet = spaced.arg(themeColor(m_loadOk ? 27 : 25).name());
        break;
    case Source_Drive:
        sheet = m_loadOk ? QStringLiteral("background-color: %1;font-size: 12;").arg(themeColor(28).name())
                         : spaced.arg(themeColor(25).name());
        break;
    default:
        sheet = QStringLiteral("background-color: %1; color:%2; font-size: 12;")
                    .arg(themeColor(24).name(), themeColor(20).name());
        break;
    }
    ui->label_state_editor->setStyleSheet(sheet);
}

void MotorParamEditorFunc::askForLibraryFolder(const QString &text, const QString &folder)
{
    ZKapi::IApplication *a = application();
    const int answer = ZKapi::Dialogs::question(a ? a->mainWindow() : nullptr, tr("警告"),
                                                text + QLatin1Char('\n') + tr("是否创建该文件夹？"),
                                                QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // An empty library to fill: the file list shows what the folder holds, nothing yet.
    if (!QDir().mkpath(folder)) {
        ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("错误"), tr("文件夹创建失败! Path:%1").arg(folder),
                                QMessageBox::Ok);
        return;
    }
    scanLibrary(folder);
}

void MotorParamEditorFunc::refusePacking(const QStringList &rows)
{
    ZKapi::IApplication *a = application();
    // The rows go to the event log; the box stays short however many there are.
    for (const QString &row : rows)
        emit signal_addLogMsg(info().name, tr("电机参数文件打包失败: %1 的值无效").arg(row), true);
    ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("错误"),
                            tr("电机参数文件打包失败!") + QLatin1Char('\n')
                                + tr("%1 项参数值无效，详见事件日志。").arg(rows.size()),
                            QMessageBox::Ok);
}

QStringList MotorParamEditorFunc::rowsThatDoNotFit() const
{
    // Checked as the rows are applied, so row 15 sees the torque row 14 will store.
    S_MotorParamFile probe = m_edited;
    QStringList rows;
    for (MotorParamItem *row : m_rows) {
        if (!motorParamItemFits(row, probe))
            rows << motorParamRowPath(row);
        applyMotorParamItem(row, probe);
    }
    return rows;
}

void MotorParamEditorFunc::applyRows()
{
    for (MotorParamItem *row : qAsConst(m_rows))
        applyMotorParamItem(row, m_edited);
}

bool MotorParamEditorFunc::linkOnline() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    QPointer<CommuNode> commu = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    const int state = commu ? commu->getCommuState() : CommuState_Unable;
    if (state == CommuState_Online)
        return true;
    // Connected, but not as the application: the user is told where the drive is.
    const QString text = state == CommuState_Upgrade ? inBootLoaderText() : tr("请先连接设备!");
    ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("错误"), text, QMessageBox::Ok);
    return false;
}

QString MotorParamEditorFunc::inBootLoaderText()
{
    return tr("驱动器处于Boot模式：请断电重启驱动器，或在固件更新窗口中重新下载。");
}

bool MotorParamEditorFunc::transferFree() const
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    QPointer<CommuNode> commu = devices ? devices->getCommuNode(m_deviceIndex) : QPointer<CommuNode>();
    return m_upgrade && !m_upgrade->isBusy() && !m_upgrade->isRunning() && runningTransfer(commu).isEmpty();
}

bool MotorParamEditorFunc::endWorkBeforeBoot()
{
    ZKapi::IApplication *a = application();
    ZKTW::IDeviceManager *devices = a ? a->deviceManager() : nullptr;
    if (!devices)
        return true;
    TaskManager *tasks = devices->getTaskManager(m_deviceIndex);
    // Another window's sequence on an axis (motor identification, ripple detection) is not
    // ended from here: it keeps the drive out of its boot loader, and nothing is stopped.
    FuncManager *functions = devices->getFuncManager(m_deviceIndex);
    QStringList running = functions ? functions->runningWork() : QStringList();
    QStringList taskLines;
    if (tasks)
        tasks->hasRunningTask(&taskLines);
    for (const QString &line : qAsConst(taskLines))
        running.removeOne(line);
    if (!running.isEmpty()) {
        ZKapi::Dialogs::warning(a->mainWindow(), tr("错误"),
                                tr("以下工作仍在驱动器上执行，传输未开始：") + QLatin1Char('\n')
                                    + running.join(QLatin1Char('\n')),
                                QMessageBox::Ok);
        return false;
    }
    // In its boot loader the drive drives no motor: every task of the device ends first with
    // its own end writes, the monitor too, as for a firmware download. The monitor comes back
    // once the drive is online again.
    if (tasks) {
        const QStringList left = tasks->stopAllTask(false);
        if (!left.isEmpty()) {
            ZKapi::Dialogs::warning(a->mainWindow(), tr("错误"),
                                    tr("以下工作仍在驱动器上执行，传输未开始：") + QLatin1Char('\n')
                                        + left.join(QLatin1Char('\n')),
                                    QMessageBox::Ok);
            return false;
        }
    }
    return true;
}

void MotorParamEditorFunc::followJob()
{
    if (m_upgrade)
        connect(m_upgrade.data(), &UpgradeNode::signal_upgradeState, this, &MotorParamEditorFunc::slot_upgradeState,
                Qt::UniqueConnection);
}

void MotorParamEditorFunc::refuseBusy()
{
    ZKapi::IApplication *a = application();
    ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("错误"), tr("升级未完成!"), QMessageBox::Ok);
}

void MotorParamEditorFunc::waitJobEnd()
{
    if (m_upgrade)
        m_upgrade->wait();
}

int MotorParamEditorFunc::checkedAxis() const
{
    const QList<QCheckBox *> axes{ui->checkBox_axis_1, ui->checkBox_axis_2, ui->checkBox_axis_3, ui->checkBox_axis_4};
    for (int i = 0; i < axes.size(); ++i)
        if (axes.at(i)->isChecked())
            return i;
    return 0;
}

void MotorParamEditorFunc::onJobFinished()
{
    // A job started since keeps its reports coming.
    if (m_upgrade && !m_upgrade->isRunning())
        disconnect(m_upgrade.data(), &UpgradeNode::signal_upgradeState, this,
                   &MotorParamEditorFunc::slot_upgradeState);
    if (!m_failurePending || !m_upgrade)
        return;
    m_failurePending = false;
    // Said once the job has ended: by then it has brought the drive back, or knows it could
    // not. A job that never sent the drive away (a read) has done nothing to it.
    QString text = tr("传输过程发生错误!");
    if (m_upgrade->lastWriteUnknown())
        text += QLatin1Char('\n') + tr("驱动器未应答，电机参数是否写入未知!");
    switch (m_upgrade->driveAfterJob()) {
    case UpgradeNode::Drive_Application:
        text += QLatin1Char('\n') + tr("驱动器已重启，回到正常运行。");
        break;
    case UpgradeNode::Drive_BootLoader:
        text += QLatin1Char('\n') + inBootLoaderText();
        break;
    case UpgradeNode::Drive_Away:
        text += QLatin1Char('\n') + tr("驱动器重启后未重新连接：请检查连接，并断电重启驱动器。");
        break;
    default:
        break;
    }
    ZKapi::IApplication *a = application();
    ZKapi::Dialogs::warning(a ? a->mainWindow() : nullptr, tr("错误"), text, QMessageBox::Ok);
}

void MotorParamEditorFunc::slot_readFromServo()
{
    if (!linkOnline())
        return;
    followJob();
    // Kept only for a job that was taken: a refused request leaves the running job's as it is.
    const int axis = checkedAxis();
    if (!m_upgrade || !m_upgrade->readMotorParam(axis)) {
        refuseBusy();
        return;
    }
    jobStarted();
    m_readAxis = axis;
}

void MotorParamEditorFunc::slot_readPrmFile()
{
    followJob();
    const QString target =
        ZKapi::Dialogs::getSaveFileName(nullptr, tr("选择文件"), ZKapi::Dialogs::startPath(QString(), QStringLiteral("Motor.prm")),
                                        tr("Prm 文件 (*.prm)"));
    // No file chosen: nothing to read for.
    if (target.isEmpty())
        return;
    // The read goes through the boot loader: nothing is ended for a job that cannot start.
    if (!transferFree()) {
        refuseBusy();
        return;
    }
    if (!endWorkBeforeBoot())
        return;
    if (!m_upgrade || !m_upgrade->readEEPROM()) {
        refuseBusy();
        return;
    }
    jobStarted();
    // The job reports queued, so the target is in place before its end arrives.
    m_prmTarget = target;
}

void MotorParamEditorFunc::slot_writeToServo()
{
    if (!linkOnline())
        return;
    followJob();
    ZKapi::IApplication *a = application();
    QWidget *parent = a ? a->mainWindow() : nullptr;
    // A text that would be cut or read as 0 must not reach the motor's EEPROM.
    const QStringList bad = rowsThatDoNotFit();
    if (!bad.isEmpty()) {
        refusePacking(bad);
        return;
    }
    applyRows();
    QByteArray text;
    if (!buildMotorParamIni(m_edited, text).isEmpty()) {
        ZKapi::Dialogs::warning(parent, tr("错误"), tr("电机参数文件打包失败!"), QMessageBox::Ok);
        return;
    }
    m_edited.axisMask = uint8_t(1u << checkedAxis());
    if (!transferFree()) {
        refuseBusy();
        return;
    }
    if (!endWorkBeforeBoot())
        return;
    if (!m_upgrade || !m_upgrade->writeMotorParam(m_edited))
        refuseBusy();
    else
        jobStarted();
}

void MotorParamEditorFunc::jobStarted()
{
    m_failed = false;
    m_failurePending = false;
    ui->progressBar_dlState->setValue(0);
    ui->progressBar_dlState->setFormat(QStringLiteral("%p%"));
}

void MotorParamEditorFunc::slot_saveAs()
{
    ZKapi::IApplication *a = application();
    QWidget *parent = a ? a->mainWindow() : nullptr;
    const QStringList bad = rowsThatDoNotFit();
    if (!bad.isEmpty()) {
        refusePacking(bad);
        return;
    }
    applyRows();
    QByteArray text;
    const QString error = buildMotorParamIni(m_edited, text);
    const QString path =
        ZKapi::Dialogs::getSaveFileName(nullptr, tr("选择文件"), ZKapi::Dialogs::startPath(m_customFolder),
                                        tr("INI 文件 (*.ini)"));
    // No file chosen: nothing to save, nothing to say.
    if (path.isEmpty())
        return;
    if (!error.isEmpty()) {
        ZKapi::Dialogs::question(parent, tr("错误"), error, QMessageBox::Yes | QMessageBox::No);
        return;
    }
    const bool written = GuardedFile::saveWhole(path, text) == GuardedFile::Status::Ok;
    if (!written) {
        ZKapi::Dialogs::question(parent, tr("错误"),
                                 GuardedFile::failureText(tr("文件保存失败! Path:%1").arg(path), GuardedFile::lastFailure()),
                                 QMessageBox::Yes | QMessageBox::No);
        return;
    }
    ui->checkBox_lib_custom->setChecked(true);
    const QString scanError = scanLibrary(m_customFolder);
    if (!scanError.isEmpty())
        askForLibraryFolder(scanError, m_customFolder);
    // Loaded back only from the custom library; a file saved elsewhere (or with the library
    // folder gone) is not in it, and the rows keep what was just written.
    const QFileInfo saved(path);
    if (m_library.contains(saved.absoluteFilePath()))
        loadRecord(Source_Custom, saved.baseName());
}

void MotorParamEditorFunc::slot_Canncel()
{
    for (MotorParamItem *row : qAsConst(m_rows))
        row->restoreOrigin();
}

void MotorParamEditorFunc::slot_upgradeState(int state, bool isError, int percent)
{
    ZKapi::IApplication *a = application();
    QWidget *parent = a ? a->mainWindow() : nullptr;
    // After a failure the restart's reports do not cover it: the error stays on the bar.
    if (m_failed)
        return;
    ui->progressBar_dlState->setValue(percent);
    const QString name = g_DLDStateNames.value(state);
    QString text = name;
    if (isError)
        text += tr("状态:%1 错误发生!").arg(name);
    ui->progressBar_dlState->setFormat(tr("%1 | %2%").arg(text).arg(percent));
    if (!m_upgrade)
        return;
    const int runType = m_upgrade->getRunType();

    if (isError) {
        // The write goes on without the version.
        if (runType == UpgradeNode::Run_WriteMotor && state == DLDState_ReadVersion)
            return;
        // No restart from here: the job brings back a drive it sent to its boot loader, and a
        // read that failed has done nothing to the drive. The box follows the job's end.
        m_failed = true;
        m_failurePending = true;
        return;
    }
    if (state != DLDState_Finished || isError)
        return;
    switch (runType) {
    case UpgradeNode::Run_WriteMotor:
        waitJobEnd();
        ZKapi::Dialogs::information(parent, tr("信息"), tr("传输完成!"), QMessageBox::Ok);
        break;
    case UpgradeNode::Run_ReadMotor: {
        const QString error = parseMotorParamImage(m_loaded, m_upgrade->getMotorParamData());
        if (!error.isEmpty()) {
            // The transfer ended, the data did not check: the failure is what the bar shows.
            m_failed = true;
            ui->progressBar_dlState->setFormat(tr("电机参数读取失败: %1").arg(error));
            ZKapi::Dialogs::question(parent, tr("错误"), error, QMessageBox::Yes | QMessageBox::No);
            break;
        }
        m_loaded.axisIndex = uint8_t(m_readAxis);
        loadRecord(Source_Drive, QString());
        waitJobEnd();
        ZKapi::Dialogs::information(parent, tr("信息"), tr("传输完成!"), QMessageBox::Ok);
        break;
    }
    case UpgradeNode::Run_ReadEEPROM:
        saveEepromBackup();
        break;
    default:
        break;
    }
}

void MotorParamEditorFunc::saveEepromBackup()
{
    QByteArray data = m_upgrade->getEEPROMData();
    uint32_t sum = 0;
    for (char c : qAsConst(data))
        sum += uint8_t(c);
    // A parameter image's header: no name, no block length, the checksum word.
    data.prepend(QByteArray(EepromHeaderSize, '\0'));
    const uint32_t checksum = 0u - sum;
    const char word[4] = {char(checksum), char(checksum >> 8), char(checksum >> 16), char(checksum >> 24)};
    putUInt32(data, word, 16, true);
    padByteArray(data, EepromImageSize);
    waitJobEnd();
    // The file is written and committed off the GUI thread; the outcome is shown afterwards.
    const QString target = m_prmTarget;
    ZKfile::saveInBackground(target, data, this, [this, target](bool written, const QString &why) {
        ZKapi::IApplication *app = application();
        QWidget *owner = app ? app->mainWindow() : nullptr;
        if (!written) {
            const QString text = GuardedFile::failureText(tr("文件保存失败! Path:%1").arg(target), why);
            ui->progressBar_dlState->setFormat(text);
            ZKapi::Dialogs::question(owner, tr("错误"), text, QMessageBox::Yes | QMessageBox::No);
            return;
        }
        ZKapi::Dialogs::information(owner, tr("信息"), tr("prm文件读取完成!"), QMessageBox::Ok);
    }, m_backupWriter);
}
