#pragma once

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The virtual-address calculator: turns a register's bus address into axis, area and index
// ("虚拟地址解析") and back ("虚拟地址生成"), by the register model's address rules (decoding
// also reads the operation window at 0x80007000, see BusAddress). It talks to no drive. Widgets keep their form names. GUI thread.
class VirAddrTool : public QWidget
{
    Q_OBJECT
public:
    explicit VirAddrTool(QWidget *parent = nullptr);

    // Both buttons in the theme of "App/Qss".
    void setButtonStyle();

    QGroupBox *groupBox = nullptr;
    QLineEdit *lineEdit_viraddrhex = nullptr;
    QPushButton *pushButton = nullptr;
    QLineEdit *lineEdit_indexResult = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QComboBox *comboBox_area = nullptr;
    QComboBox *comboBox_axis = nullptr;
    QLineEdit *lineEdit_index = nullptr;
    QPushButton *pushButton_2 = nullptr;
    QLineEdit *lineEdit_viraddrResult = nullptr;

public slots:
    // Decode: the address text without blanks, as hexadecimal.
    void on_pushButton_clicked();
    // Encode: axis and area from the boxes, the index text as hexadecimal.
    void on_pushButton_2_clicked();

private:
    void setupUi();
    void fitResultWidth();
    static QString resultText(int axis, const QString &areaName, uint index);
};
