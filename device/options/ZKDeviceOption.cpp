/*
 * Builds the options form and moves its values between the widgets and the application's settings.
 * The constructor creates the widgets, fills the level list and hides the administrator group.
 * load copies the settings into the widgets and save writes them back, so load has to run first,
 * or save would store the widgets' initial states. checkPassword only reveals the hidden group; it
 * changes no setting.
 */
#include "device/options/ZKDeviceOption.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Keys in the settings file: renaming one makes values already stored under it fall back to their
// defaults.
const char kAutoProject[] = "ZKOption/AutoProject";
const char kAutoReadPn[] = "ZKOption/AutoReadPn";
const char kUserLevel[] = "ZKOption/UserLevel";
const char kAdminPassword[] = "ZKOption/AdminPassword";

} // namespace

ZKDeviceOption::ZKDeviceOption(ZKapi::IApplication *app, QObject *parent)
    : ZKapi::OptionPage(app, QString::fromLatin1(MimeType), parent)
{
    // The widgets are null until this has run, so it comes before anything that fills or connects
    // them.
    setupUi();
    // The level names are the drive database's, not translated.
    const char *levels[] = {"ACCLVL_USER1", "ACCLVL_USER2", "ACCLVL_USER3", "ACCLVL_SYSTEM"};
    // Each entry carries its level as item data, one more than its index: the first holds 1, the
    // last 4. Loading and saving go by this data, not by the position in the list.
    for (int i = 0; i < 4; ++i)
        comboBox_userlevel->addItem(QString::fromLatin1(levels[i]), i + 1);
    // Hidden at construction; a matching password shows it, and neither load nor save hides it
    // again.
    groupBox_Administrator->hide();
    connect(pushButton_PassWord, &QPushButton::clicked, this, &ZKDeviceOption::checkPassword);
}

// Every widget gets a Qt parent, so the form deletes them all with itself. The layouts are handed
// to their group boxes in the same way.
void ZKDeviceOption::setupUi()
{
    QWidget *w = widget();
    w->setObjectName(QStringLiteral("ZKDeviceOption"));
    w->setWindowTitle(tr("Form"));
    w->resize(613, 533);
    auto *verticalLayout_2 = new QVBoxLayout(w);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    groupBox = new QGroupBox(tr("通信[*]"), w);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *verticalLayout = new QVBoxLayout(groupBox);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    checkBox_autoBuiltProject = new QCheckBox(tr("自动构建工程"), groupBox);
    checkBox_autoBuiltProject->setObjectName(QStringLiteral("checkBox_autoBuiltProject"));
    checkBox_autoBuiltProject->setMinimumHeight(30);
    checkBox_autoReadPn = new QCheckBox(tr("连接后自动读取Pn参数"), groupBox);
    checkBox_autoReadPn->setObjectName(QStringLiteral("checkBox_autoReadPn"));
    checkBox_autoReadPn->setMinimumHeight(30);
    verticalLayout->addWidget(checkBox_autoBuiltProject);
    verticalLayout->addWidget(checkBox_autoReadPn);
    verticalLayout_2->addWidget(groupBox);

    groupBox_3 = new QGroupBox(tr("管理员密码输入"), w);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    auto *horizontalLayout = new QHBoxLayout(groupBox_3);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    lineEdit_PassWord = new QLineEdit(groupBox_3);
    lineEdit_PassWord->setObjectName(QStringLiteral("lineEdit_PassWord"));
    lineEdit_PassWord->setMinimumHeight(30);
    lineEdit_PassWord->setEchoMode(QLineEdit::Password);
    pushButton_PassWord = new QPushButton(tr("确认"), groupBox_3);
    pushButton_PassWord->setObjectName(QStringLiteral("pushButton_PassWord"));
    pushButton_PassWord->setMinimumHeight(30);
    horizontalLayout->addWidget(lineEdit_PassWord);
    horizontalLayout->addWidget(pushButton_PassWord);
    verticalLayout_2->addWidget(groupBox_3);

    groupBox_Administrator = new QGroupBox(tr("加密设置[*]"), w);
    groupBox_Administrator->setObjectName(QStringLiteral("groupBox_Administrator"));
    auto *gridLayout = new QGridLayout(groupBox_Administrator);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    auto *label = new QLabel(tr("用户等级设置："), groupBox_Administrator);
    label->setObjectName(QStringLiteral("label"));
    comboBox_userlevel = new QComboBox(groupBox_Administrator);
    comboBox_userlevel->setObjectName(QStringLiteral("comboBox_userlevel"));
    comboBox_userlevel->setMinimumHeight(30);
    gridLayout->addWidget(label, 0, 0);
    gridLayout->addWidget(comboBox_userlevel, 0, 1);
    verticalLayout_2->addWidget(groupBox_Administrator);
    // The expanding spacer takes the spare height and keeps the groups together at the top.
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

QString ZKDeviceOption::name() const
{
    return tr("调试设置");
}

void ZKDeviceOption::load()
{
    // Without an application or settings the widgets keep the state they have.
    QSettings *settings = app() ? app()->settings() : nullptr;
    if (!settings)
        return;
    // Both boxes are ticked when nothing has been stored yet.
    checkBox_autoBuiltProject->setChecked(settings->value(QString::fromLatin1(kAutoProject), true).toBool());
    checkBox_autoReadPn->setChecked(settings->value(QString::fromLatin1(kAutoReadPn), true).toBool());
    // A stored level outside 1-4 selects nothing.
    const int level = settings->value(QString::fromLatin1(kUserLevel), 1).toInt();
    // findData gives -1 for an unknown level, and setting that index clears the selection, a case
    // save looks out for.
    comboBox_userlevel->setCurrentIndex(comboBox_userlevel->findData(level, Qt::UserRole, Qt::MatchExactly));
}

// The level is written even while its group is hidden. That does no harm after load, since the
// combo box then still holds the stored level.
void ZKDeviceOption::save()
{
    QSettings *settings = app() ? app()->settings() : nullptr;
    if (!settings)
        return;
    settings->setValue(QString::fromLatin1(kAutoProject), checkBox_autoBuiltProject->isChecked());
    settings->setValue(QString::fromLatin1(kAutoReadPn), checkBox_autoReadPn->isChecked());
    // With no level selected the stored one stays: writing 0 would leave the user without a level.
    if (comboBox_userlevel->currentIndex() >= 0)
        settings->setValue(QString::fromLatin1(kUserLevel), comboBox_userlevel->currentData().toInt());
}

// Compares the typed text with the stored password, exactly and with regard to case. A match shows
// the level group; a mismatch reports an error and leaves the group as it is.
void ZKDeviceOption::checkPassword()
{
    QSettings *settings = app() ? app()->settings() : nullptr;
    // The built-in default serves both when there are no settings and when the key is absent from
    // them.
    const QString password =
        settings ? settings->value(QString::fromLatin1(kAdminPassword), QString::fromLatin1(kDefaultAdminPassword))
                       .toString()
                 : QString::fromLatin1(kDefaultAdminPassword);
    if (lineEdit_PassWord->text() == password) {
        groupBox_Administrator->show();
        return;
    }
    // A null parent is passed when there is no application to ask for its main window.
    ZKapi::Dialogs::critical(app() ? app()->mainWindow() : nullptr, tr("错误"), tr("密码错误！"), QMessageBox::Ok);
}
