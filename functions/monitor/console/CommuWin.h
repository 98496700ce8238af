/*
 * A plain bundle of pointers through which the console's code reaches its controls. The struct
 * owns none of them: setupUi creates the widgets as descendants of the form it is given, so they
 * die with that form and the pointers then dangle. Before setupUi every pointer is null.
 */
#pragma once

// Names are enough for pointers; code that calls into a control includes its Qt header.
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QWidget;

// The form of the communication console, its controls under their form names. setupUi builds
// them on the given widget in their start state (register groups hidden, filter boxes checked).
// GUI thread.
struct CommuWin
{
    // Call once per form and before using any member; `form` must not be null, as it is used at
    // once.
    void setupUi(QWidget *form);

    QCheckBox *checkBox_wrEnable = nullptr;
    QCheckBox *checkBox_taskState = nullptr;

    QGroupBox *groupBox_read = nullptr;
    QLineEdit *lineEdit_read_axis = nullptr;
    // Empty after setupUi, as is comboBox_write_area; the caller supplies the items.
    QComboBox *comboBox_read_area = nullptr;
    QLineEdit *lineEdit_read_paraIndex = nullptr;
    QLineEdit *lineEdit_read_dataSize = nullptr;
    QLineEdit *lineEdit_readLength = nullptr;
    QPushButton *pushButton_read_sent = nullptr;
    QTextBrowser *textBrowser_read_result = nullptr;

    QGroupBox *groupBox_write = nullptr;
    QLineEdit *lineEdit_write_axis = nullptr;
    QComboBox *comboBox_write_area = nullptr;
    QLineEdit *lineEdit_write_paraIndex = nullptr;
    QLineEdit *lineEdit_write_dataSize = nullptr;
    QLineEdit *lineEdit_write_value = nullptr;
    QPushButton *pushButton_write_sent = nullptr;
    QTextBrowser *textBrowser_write_result = nullptr;

    QGroupBox *groupBox_taskState = nullptr;
    QGridLayout *gridLayout_taskState = nullptr;

    QGroupBox *groupBox_4 = nullptr;
    QLabel *label_bandwith = nullptr;
    QLabel *label_bandwithtop = nullptr;
    QLabel *label_numrwsec = nullptr;
    QLabel *label_numRwPerS = nullptr;
    QPushButton *pushButton_clear = nullptr;

    QGroupBox *groupBox_3 = nullptr;
    QCheckBox *checkBox_pauseWatiching = nullptr;
    QCheckBox *checkBox_onlyError = nullptr;
    QCheckBox *checkBox_paramWatch = nullptr;
    QCheckBox *checkBox_operWatch = nullptr;
    QCheckBox *checkBox_deviceInfoWatch = nullptr;
    QCheckBox *checkBox_watchFrame = nullptr;
    QCheckBox *checkBox_manageWatch = nullptr;
    QCheckBox *checkBox_oscWatch = nullptr;

    QLabel *label_10 = nullptr;
    QPlainTextEdit *plainTextEdit_receive = nullptr;
};
