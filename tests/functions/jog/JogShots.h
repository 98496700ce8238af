#pragma once

// Rendering of the family's windows per theme for a person to look at. GUI thread.

#include "device/widgets/BaseMutiAxisWidget.h"
#include "tests/support/ScreenHelpers.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

namespace jogshots {

inline void addThemeRows()
{
    QTest::addColumn<QString>("theme");
    for (const char *theme : {"Light", "Dark", "Normal"})
        QTest::newRow(theme) << QString::fromLatin1(theme);
}

// Shows a multi-axis function widget with every axis visible, at the given size.
inline void showAllAxes(QWidget *w, int width, int height)
{
    w->resize(width, height);
    w->show();
    qobject_cast<BaseMutiAxisWidget *>(w)->pushButton_all->click();
}

// Saves the widget as <name>-<theme>.png in the gallery and hides it.
inline bool save(QWidget *w, const QString &name, const QString &theme)
{
    QTest::qWait(200);
    QDir().mkpath(QStringLiteral(ZK_SHOT_DIR));
    const bool ok = w->grab().save(QStringLiteral(ZK_SHOT_DIR "/%1-%2.png").arg(name, theme.toLower()));
    w->hide();
    return ok;
}

} // namespace jogshots
