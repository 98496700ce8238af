#pragma once

#include "app/api/OptionPage.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The options page "调试设置" of the device plug-in: building a project by itself when a drive
// is found, reading the Pn parameters after connecting (stored only), and the user level, whose
// selector shows once the administrator password was entered. The password is the setting
// "ZKOption/AdminPassword" (default kDefaultAdminPassword); it is never logged and the field
// hides what is typed. GUI thread.
class ZKDeviceOption : public ZKapi::OptionPage
{
    Q_OBJECT
public:
    static constexpr const char *MimeType = "option/DeviceManager";
    static constexpr const char *kDefaultAdminPassword = "2580";

    ZKDeviceOption(ZKapi::IApplication *app, QObject *parent = nullptr);

    QString name() const override;
    void save() override;
    void load() override;

    // The form, for the options dialog's tests and pictures.
    QGroupBox *groupBox = nullptr;
    QCheckBox *checkBox_autoBuiltProject = nullptr;
    QCheckBox *checkBox_autoReadPn = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QLineEdit *lineEdit_PassWord = nullptr;
    QPushButton *pushButton_PassWord = nullptr;
    QGroupBox *groupBox_Administrator = nullptr;
    QComboBox *comboBox_userlevel = nullptr;

private:
    void setupUi();
    void checkPassword();
};
