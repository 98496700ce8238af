/*
 * Stands in for the application in tests, with settings kept in an INI file in the object's own
 * temporary directory and log lines collected in a list.
 */
#include "tests/support/TestApplication.h"

#include <QAction>
#include <QSettings>

// m_dir must stay declared before m_settings: the path is built from it, and the settings have to
// close before the directory goes.
TestApplication::TestApplication()
    : m_settings(new QSettings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat))
{
}

TestApplication::~TestApplication() = default;

void TestApplication::setTheme(const QString &theme)
{
    m_settings->setValue(QStringLiteral("App/Qss"), theme);
}

void TestApplication::setUserLevel(int level)
{
    m_settings->setValue(QStringLiteral("ZKOption/UserLevel"), level);
}

int TestApplication::userLevel() const
{
    return m_settings->value(QStringLiteral("ZKOption/UserLevel"), 1).toInt();
}

QAction *TestApplication::newAction(const QString &, const QString &text, QObject *parent)
{
    return new QAction(text, parent);
}

void TestApplication::slot_addLogMsg(const QString &model, const QString &log, bool error)
{
    logLines.append({model, log, error});
}
