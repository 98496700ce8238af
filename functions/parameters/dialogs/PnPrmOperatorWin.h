#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QTreeView;

// The write dialog of imported values: the import tree (current and imported value per axis)
// with a choice to show only differing registers and a button that asks for the EEPROM write.
// It only reports the choice; its owner performs the write. GUI thread.
class PnPrmOperatorWin : public QDialog
{
    Q_OBJECT
public:
    explicit PnPrmOperatorWin(QWidget *parent = nullptr);

    QCheckBox *onlyDifferentBox() const { return checkBox_onlyDifVisable; }
    QPushButton *writeRamButton() const { return pushButton_writeRAM; }
    QPushButton *writeEepromButton() const { return pushButton_writeEEPROM; }
    QTreeView *treeView() const { return m_treeView; }

signals:
    void signal_fileWrite(bool isEEPROM);

private:
    QCheckBox *checkBox_onlyDifVisable = nullptr;
    QPushButton *pushButton_writeRAM = nullptr;
    QPushButton *pushButton_writeEEPROM = nullptr;
    QTreeView *m_treeView = nullptr;
};
