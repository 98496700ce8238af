#pragma once

#include "device/functions/IFunction.h"
#include "devicelib/download/MotorParamFile.h"
#include "platform/files/BackgroundSave.h"

#include <QMap>
#include <QPointer>
#include <QString>

class MotorParamItem;
class QButtonGroup;
class UpgradeNode;
struct MotorParamEditorForm;

// The motor parameter editor of one device (catalogue id 14): one axis's motor record shown
// and edited in the motor parameter tree, opened from the motor library (the maker's folder or
// "Custom" under the resource folder's Database/MotorLib), saved as a motor parameter file,
// read from and written to the drive, and the drive's parameter EEPROM saved as a .prm backup.
// Transfers are jobs of the node's UpgradeNode, followed through its state reports. A job that
// takes the drive into its boot loader (the write, the EEPROM backup) first ends every task of
// the device; a failed job is told once it has ended, with where it left the drive.
// GUI thread; the jobs run on the UpgradeNode's thread and report queued.
class MotorParamEditorFunc : public ZKTW::IFunction
{
    Q_OBJECT
public:
    // Edit state: where the loaded record came from.
    enum Source { Source_Maker = 0, Source_Custom = 1, Source_Drive = 2, Source_None = -1 };

    MotorParamEditorFunc(int deviceIndex, QObject *app);
    ~MotorParamEditorFunc() override;

    S_FuncInfo info() override;
    QPointer<QWidget> widget() override;

    QString makerFolder() const { return m_makerFolder; }
    QString customFolder() const { return m_customFolder; }
    // Absolute paths of the library scanned last, in library order.
    QStringList libraryFiles() const { return m_library.keys(); }
    int editState() const { return m_editState; }
    bool lastLoadSucceeded() const { return m_loadOk; }
    const S_MotorParamFile &loadedRecord() const { return m_loaded; }
    MotorParamItem *row(int type) const { return m_rows.value(type); }
    QPointer<UpgradeNode> upgradeNode() const { return m_upgrade; }
    // What writes the EEPROM backup on the worker thread: the guarded save unless set (tests
    // hold or fail the commit with their own).
    void setBackupWriter(ZKfile::Writer writer) { m_backupWriter = std::move(writer); }
    // What the user is told of a drive left answering as its boot loader (the firmware update
    // window says it too).
    static QString inBootLoaderText();

public slots:
    void applyOption(QString option) override;
    void slot_commuStateChanged(int commuState) override;
    void slot_appTimeout(int ms) override;
    void slot_buttonGroup0(int index);
    void slot_buttonGroup1(int index);
    void slot_openEditor();
    void slot_readFromServo();
    void slot_writeToServo();
    void slot_canncelWR();
    void slot_saveAs();
    void slot_Canncel();
    void slot_readPrmFile();
    void slot_upgradeState(int state, bool isError, int percent);

private:
    QString scanLibrary(QString folder);
    bool findLibraryFile(QString baseName, S_MotorParamFile &out);
    void loadRecord(int source, QString name);
    void setRowsEditable(bool editable);
    void styleButtons(QString theme);
    void styleStateLabel();
    // A library folder that cannot be read: asks whether to create it (an empty library).
    void askForLibraryFolder(const QString &text, const QString &folder);
    // Rows whose values do not pack: one short box, each row named in the event log.
    void refusePacking(const QStringList &rows);
    // Rows whose texts would not reach the record as typed; empty when all do.
    QStringList rowsThatDoNotFit() const;
    void applyRows();
    // True when the drive is online as its application; otherwise says why not.
    bool linkOnline() const;
    // No motor data job or firmware download holds the drive.
    bool transferFree() const;
    // Before a job that takes the drive into its boot loader: ends every task of the device;
    // false (and says what, ending nothing) when another window's sequence runs on the drive.
    bool endWorkBeforeBoot();
    void followJob();
    void refuseBusy();
    void waitJobEnd();
    int checkedAxis() const;
    void onJobFinished();
    void saveEepromBackup();
    // A job the user started: the bar starts from nothing, an earlier failure no longer shows.
    void jobStarted();

    MotorParamEditorForm *ui;
    QWidget *m_widget;
    QPointer<UpgradeNode> m_upgrade;
    QString m_makerFolder;
    QString m_customFolder;
    QMap<int, MotorParamItem *> m_rows;
    QButtonGroup *m_libraryGroup;
    QButtonGroup *m_axisGroup;
    S_MotorParamFile m_loaded;
    S_MotorParamFile m_edited;
    // Keyed by absolute file path: ordered as plain strings.
    QMap<QString, S_MotorParamFile> m_library;
    QString m_prmTarget;
    ZKfile::Writer m_backupWriter;
    int m_readAxis = 0;
    // A transfer failed: its error stays on the bar through the restart, until the next job.
    bool m_failed = false;
    // The failure's box is shown when the job has ended.
    bool m_failurePending = false;
    int m_editState = Source_None;
    bool m_loadOk = false;
};
