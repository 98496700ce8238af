#pragma once

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTextBrowser;
class QTreeView;
class QWidget;

// The alarm window's form: current alarm with history, dictionary and black box, one tab each.
// Widgets carry the object names below. GUI thread.
struct ErrorFuncForm
{
    QTabWidget *tabWidget = nullptr;
    // "当前报警"
    QTreeView *treeView_currentError = nullptr;
    QTextBrowser *textBrowser_currentMeasure = nullptr;
    QLabel *label_hint = nullptr;
    QTreeView *treeView_errorLog = nullptr;
    // "报警字典"
    QComboBox *comboBox_errorChoose = nullptr;
    QTreeView *treeView_DicErrorAttribute = nullptr;
    QTextBrowser *textBrowser_DicErrorMeasure = nullptr;
    // "黑匣子"
    QLabel *label_servoMode = nullptr;
    QLabel *label_blackBoxErrorCode = nullptr;
    QLabel *label_blackBoxTimeStamp = nullptr;
    QCheckBox *checkBox_BlackBoxSwitch = nullptr;
    QComboBox *comboBox_triggerMode = nullptr;
    QComboBox *comboBox_lockMode = nullptr;
    QComboBox *comboBox_errorCode = nullptr;
    QPushButton *pushButton_readData = nullptr;
    QPushButton *pushButton_csv = nullptr;
    QPushButton *pushButton_readSetting = nullptr;
    QPushButton *pushButton_writeSetting = nullptr;
    QTableWidget *tableWidget_blackBox = nullptr;

    void setupUi(QWidget *form);
};
