/*
 * Shows one download step and vets the file attached to it. The constructor fills the widgets from
 * the step and checks the step's own path; a file picked later goes through the same check. That
 * check reads the bytes, parses them into the member for the step's kind of file and reports the
 * outcome as coloured text. The step itself is not changed by a new choice: the path in force is
 * the one in the line edit.
 */
#include "functions/download/DLDStepConfig.h"

#include "app/api/Theme.h"

#include "ui_DLDStepConfig.h"

#include "app/api/Dialogs.h"
#include "devicelib/download/DownloadFileReader.h"

#include <QDir>
#include <QFileInfo>

using namespace ZK_DLD;

namespace {

enum class Kind { None, Core, Prm, Ini, Xml };

// The step type decides first, and the file type counts only for an EEPROM write: a FlashWrite
// step is Core whatever its writeEEPROM.fileType holds. None switches off both the file dialog and
// the parsing.
Kind kindOf(const S_StepConfig &step)
{
    if (step.type == ZK_DLD::FlashWrite)
        return Kind::Core;
    if (step.type != WriteEEPROM)
        return Kind::None;
    switch (step.writeEEPROM.fileType) {
    case Prm:
        return Kind::Prm;
    case Ini:
        return Kind::Ini;
    case Xml:
        return Kind::Xml;
    default:
        return Kind::None;
    }
}

// The default serves Core; None never gets here because checkFile returns before the read.
E_DownloadFile readKind(Kind kind)
{
    switch (kind) {
    case Kind::Prm:
        return E_DownloadFile::PrmImage;
    case Kind::Ini:
        return E_DownloadFile::MotorIni;
    case Kind::Xml:
        return E_DownloadFile::EscImage;
    default:
        return E_DownloadFile::CoreFirmware;
    }
}

// A header text as shown: its zero padding is no text and would break the line.
QString shown(const QString &headerText)
{
    const int end = headerText.indexOf(QChar(0));
    return end < 0 ? headerText : headerText.left(end);
}

} // namespace

DLDStepConfig::DLDStepConfig(S_StepConfig step, int flowCore, int driveAxisCount, QWidget *parent)
    : QWidget(parent), ui(new Ui::DLDStepConfig), m_step(step), m_flowCore(flowCore),
      m_driveAxisCount(driveAxisCount)
{
    ui->setupUi(this);
    connect(ui->pushButton_fileChoose, &QPushButton::clicked, this, &DLDStepConfig::slot_fileChoose);
    // Must follow setupUi, since it writes to the widgets, and it already runs the file check,
    // which uses the flow core and axis count set above.
    showStep();
}

DLDStepConfig::~DLDStepConfig()
{
    delete ui;
}

QString DLDStepConfig::stepPath() const
{
    return m_step.type == ZK_DLD::FlashWrite ? m_step.flashWrite.filePath : m_step.writeEEPROM.filePath;
}

void DLDStepConfig::showStep()
{
    ui->widget_dev->hide();
    ui->label_stepName->setText(m_step.stepName);
    // Upper-casing happens before the prefix is added, so the x stays small: 10 becomes "a", then
    // "A", then "0x0A". Padding only lengthens, so a longer code is shown whole.
    ui->lineEdit_mainFunCode->setText(
        QStringLiteral("0x%1").arg(QString::number(m_step.mainFunCode, 16).toUpper().rightJustified(2, QLatin1Char('0'))));
    ui->lineEdit_SubFunCode->setText(
        QStringLiteral("0x%1").arg(QString::number(m_step.subFunCode, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
    ui->lineEdit_MaxDataFrameLen->setText(QString::number(m_step.maxDataFrameLen));
    ui->lineEdit_MaxWaitTime->setText(QString::number(m_step.maxWaitTime));
    ui->checkBox_isReconnect->setChecked(m_step.isReconnect);
    ui->checkBox_requireInBoot->setChecked(m_step.requireInBoot);
    ui->checkBox_requireInApp->setChecked(m_step.requireInApp);
    ui->textBrowser_fileState->setVisible(true);
    checkFile(stepPath());
}

void DLDStepConfig::slot_fileChoose()
{
    QString filter;
    switch (kindOf(m_step)) {
    case Kind::Core:
        filter = tr("Core Binary Files (*.bin)");
        break;
    case Kind::Prm:
        filter = tr("伺服参数文件 (*.prm)");
        break;
    case Kind::Ini:
        filter = tr("电机参数文件 (*.ini)");
        break;
    // Despite the kind's name the dialog offers .bin files here; their bytes go to parseXmlImage.
    case Kind::Xml:
        filter = tr("EtherCAT参数文件 (*.bin)");
        break;
    case Kind::None:
        return;
    }
    // From the path the editor was built with while its folder is there; a missing folder
    // would be offered as the file name.
    const QString path = stepPath();
    const QString start =
        !path.isEmpty() && QFileInfo(path).absoluteDir().exists() ? path : ZKapi::Dialogs::startPath(QString());
    checkFile(ZKapi::Dialogs::getOpenFileName(this, tr("选择文件"), start, filter));
}

// Every outcome puts the path in the line edit, a refused file's too. Only the parsed member of
// the step's own kind is touched.
void DLDStepConfig::checkFile(QString path)
{
    const Kind kind = kindOf(m_step);
    if (kind == Kind::None) {
        ui->lineEdit_path->setText(path);
        return;
    }
    const S_DownloadFileRead file = readDownloadFile(path, readKind(kind));
    // A file that cannot be read, or is refused by its size, leaves nothing usable behind:
    // the bytes of an earlier file must not go out under this name.
    if (!file.ok()) {
        switch (kind) {
        case Kind::Core:
            m_core = S_CoreFileInfo();
            break;
        case Kind::Prm:
            m_prm = S_PrmFileInfo();
            break;
        case Kind::Ini:
            m_motor = S_MotorParamFile();
            break;
        default:
            m_xml = S_XmlFileInfo();
            break;
        }
    }

    QString text;
    // Starting from the reader's error makes a readable but refused file skip the parsing and end
    // in the format-error branch below.
    QString error = file.error;
    if (!file.readable) {
        showFileState(QStringLiteral("red"));
        ui->textBrowser_fileState->setPlainText(QStringLiteral("文件地址：%1 \n 状态：不可读！").arg(path));
        ui->lineEdit_path->setText(path);
        return;
    }
    if (error.isEmpty()) {
        switch (kind) {
        case Kind::Core:
            error = parseCoreFirmware(m_core, file.bytes);
            // The flow check runs only on a parsed image, so it cannot replace a parse error. If
            // it fails, the parsed data stays and just the usable flag is cleared.
            if (error.isEmpty()) {
                error = checkCoreForFlow(m_core, m_flowCore, m_driveAxisCount);
                if (!error.isEmpty())
                    m_core.usable = false;
            }
            // Built even when an error was found, but shown only without one. The multi-argument
            // arg() substitutes in one pass, so a "%2" inside the path is left alone. A size of
            // 1536 bytes reads "1.5k".
            text = QStringLiteral("文件地址：%1 \n 状态：文件可烧写 \n 文件信息：\n     工程名称：%2\n     版本：%3\n     "
                                  "构建日期：%4\n     文件大小：%5k")
                       .arg(path, shown(m_core.name), shown(m_core.version), shown(m_core.buildDate),
                            QString::number(m_core.fileData.size() / 1024.0, 'g', 6));
            break;
        case Kind::Prm:
            error = parsePrmImage(m_prm, file.bytes);
            text = QStringLiteral("文件地址：%1 \n 状态：文件可烧写 \n 文件信息：\n     工程名称：%2\n     轴数：%3\n ")
                       .arg(path, shown(m_prm.projectText), QString::number(m_prm.axisCount));
            break;
        case Kind::Ini:
            error = parseMotorParamIni(m_motor, file.bytes);
            // The same test as the motor editor's before a write: never zeros into a motor.
            if (error.isEmpty())
                error = checkMotorParamUsable(m_motor);
            // Covers both failures, a parse error and values that parsed but are not usable.
            if (!error.isEmpty())
                m_motor.usable = false;
            text = QStringLiteral("文件地址：%1 \n 状态：文件可烧写 \n").arg(path);
            break;
        default:
            error = parseXmlImage(m_xml, file.bytes);
            text = QStringLiteral("文件地址：%1 \n 状态：文件可烧写 \n").arg(path);
            break;
        }
    }
    if (!error.isEmpty()) {
        showFileState(QStringLiteral("red"));
        ui->textBrowser_fileState->setPlainText(
            QStringLiteral("文件地址：%1 \n 状态：格式错误！\n 错误信息：%2").arg(path, error));
    } else {
        showFileState(QStringLiteral("green"));
        ui->textBrowser_fileState->setPlainText(text);
    }
    ui->lineEdit_path->setText(path);
}

// Gives the path on display, which says nothing about whether the file passed its check.
QString DLDStepConfig::filePath() const
{
    return ui->lineEdit_path->text();
}

void DLDStepConfig::showFileState(const QString &colour)
{
    m_stateColour = colour;
    restyle();
}

// Works from the remembered colour alone, so it can be repeated without reading the file again.
// Until a check has set a colour it does nothing.
void DLDStepConfig::restyle()
{
    if (m_stateColour.isEmpty())
        return;
    // Green reads on the light themes and red on none: each is kept where it reads, and made
    // darker or lighter where it does not.
    const QColor own(m_stateColour);
    // An unchanged colour keeps its plain name, giving "color: green;", while an adjusted one is
    // written as #rrggbb.
    const QColor shown = themeReadable(own, appQssTheme());
    ui->textBrowser_fileState->setStyleSheet(
        QStringLiteral("color: %1;").arg(shown == own ? m_stateColour : shown.name()));
}

void DLDStepConfig::setButtonStyle(QString styleSheet)
{
    ui->pushButton_fileChoose->setStyleSheet(styleSheet);
}
