#pragma once

#include "devicelib/download/FirmwareImages.h"
#include "devicelib/download/MotorParamFile.h"
#include "devicelib/download/StepConfig.h"

#include <QWidget>

namespace Ui {
class DLDStepConfig;
}

// The editor of one download step of the update window: the step's name, the file it is to
// write, and that file's state in red or green after the check of its kind. It keeps the
// parsed record of each kind for the update window; a file that cannot be read, or that its
// check or its flow refuses, leaves the record of its kind unusable. The technical panel of
// the step is filled and kept hidden. GUI thread.
class DLDStepConfig : public QWidget
{
    Q_OBJECT
public:
    // flowCore 1 or 2: a core image must suit that core's flow on a drive of driveAxisCount
    // axes (see checkCoreForFlow); 0 checks the image alone.
    explicit DLDStepConfig(ZK_DLD::S_StepConfig step, int flowCore = 0, int driveAxisCount = 0,
                           QWidget *parent = nullptr);
    ~DLDStepConfig() override;

    // Reads and checks a file by the step's kind and shows its state.
    void checkFile(QString path);
    QString filePath() const;
    void setButtonStyle(QString styleSheet);
    // The file state's colour again, as the current theme can show it.
    void restyle();

    const ZK_DLD::S_StepConfig &step() const { return m_step; }
    const S_CoreFileInfo &coreFileInfo() const { return m_core; }
    const S_PrmFileInfo &prmFileInfo() const { return m_prm; }
    const S_MotorParamFile &motorParamFile() const { return m_motor; }
    const S_XmlFileInfo &xmlFileInfo() const { return m_xml; }

public slots:
    void slot_fileChoose();

private:
    void showStep();
    void showFileState(const QString &colour);
    // The path the step was built with, which every file dialog starts from.
    QString stepPath() const;

    Ui::DLDStepConfig *ui;
    const ZK_DLD::S_StepConfig m_step;
    const int m_flowCore;
    const int m_driveAxisCount;
    QString m_stateColour; // the file state's own colour, empty before a file was checked
    S_CoreFileInfo m_core;
    S_PrmFileInfo m_prm;
    S_MotorParamFile m_motor;
    S_XmlFileInfo m_xml;
};
