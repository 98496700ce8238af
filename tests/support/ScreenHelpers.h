#pragma once

// Shared by the programs that render windows to PNG files: waiting with the events running,
// and switching the application's theme through the options page, as a user does. GUI thread.

#include "app/api/IOptionManager.h"
#include "app/api/Theme.h"
#include "app/core/ZKApplication.h"
#include "app/options/OptionsWidget.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>

#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include <functional>

namespace screens {

// Runs the events until done() or ms have passed; what done() says at the end.
inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// What `faults` finds once the GUI thread has caught up: the pending layouts are done first,
// and the look is taken again while it finds anything, for at most ms. A starved GUI thread
// lays out and draws late; what is still found after the wait is a fault.
inline QStringList settledFaults(const std::function<QStringList()> &faults, int ms = 5000)
{
    QStringList found;
    waitFor(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            found = faults();
            return found.isEmpty();
        },
        ms);
    return found;
}

// Opens the options dialog the way the user does and runs use on it while it is up; the
// dialog is then closed. False when it did not open.
inline bool withOptionsDialog(ZKTW::ZKApplication *app, const std::function<void(OptionsWidget *)> &use)
{
    bool opened = false;
    bool warned = false;
    // Looked for until the dialog is the modal one: a single look could come before its exec()
    // (an event processed while it is built) and leave it open for ever.
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, app, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *options = qobject_cast<OptionsWidget *>(modal);
        if (!options) {
            if (modal && !warned)
                qWarning() << "withOptionsDialog: another modal window is in front:" << modal->metaObject()->className()
                           << modal->windowTitle();
            warned = warned || modal;
            return;
        }
        look.stop();
        opened = true;
        auto close = qScopeGuard([options] { options->reject(); });
        use(options);
    });
    look.start();
    app->optionAction()->trigger();
    look.stop();
    return opened;
}

// The theme chosen on the general page of the options dialog and applied with its Apply
// button; the dialog then closes. Fails the running test when the dialog or page is missing.
inline void setTheme(ZKTW::ZKApplication *app, const QString &theme)
{
    bool chosen = false;
    const bool opened = withOptionsDialog(app, [&](OptionsWidget *options) {
        for (int row = 0; row < options->listWidget()->count(); ++row) {
            options->listWidget()->setCurrentRow(row);
            if (options->stackedWidget()->currentWidget()->objectName() == QLatin1String("AppOption"))
                break;
        }
        auto *box = options->stackedWidget()->currentWidget()->findChild<QComboBox *>(QStringLiteral("qssComboBox"));
        QVERIFY2(box, "no theme box on the general page");
        const int index = box->findText(theme);
        QVERIFY2(index >= 0, qPrintable(theme));
        box->setCurrentIndex(index);
        options->buttonBox()->button(QDialogButtonBox::Apply)->click();
        chosen = true;
    });
    QVERIFY2(opened, "the options dialog did not open");
    QVERIFY2(chosen, qPrintable(QStringLiteral("theme %1 not applied through the options page").arg(theme)));
    QTest::qWait(300);
}

// Visible labels and buttons under `root` drawn smaller than their text needs (a layout
// squeezed below its minimum cuts the tops of the characters off), or cut by a parent outside
// a scroll area: one line each, naming the text and the sizes.
inline QStringList cutTexts(QWidget *root)
{
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        if (text.isEmpty() || text.contains(QLatin1Char('<')))
            continue;
        auto *label = qobject_cast<QLabel *>(w);
        const QSize need(w->minimumSizeHint().width(),
                         label && label->wordWrap() ? label->heightForWidth(w->width()) : w->minimumSizeHint().height());
        const QString what = QStringLiteral("%1 '%2' %3x%4").arg(w->objectName(), text).arg(w->width()).arg(w->height());
        bool scrolled = false;
        for (QWidget *p = w->parentWidget(); p && !scrolled; p = p->parentWidget())
            scrolled = qobject_cast<QAbstractScrollArea *>(p) != nullptr;
        if (w->height() < need.height())
            out << what + QStringLiteral(" needs height %1").arg(need.height());
        else if (!(label && label->wordWrap()) && w->width() < need.width())
            out << what + QStringLiteral(" needs width %1").arg(need.width());
        else if (!scrolled && w->visibleRegion().boundingRect() != w->rect())
            out << what + QStringLiteral(" cut by its parent");
    }
    return out;
}

} // namespace screens
