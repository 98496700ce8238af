/*
 * Turns window events and commands into calls on the application and signals for listeners.
 * Closing asks the application first, then saves and exits; full-screen changes are reported from
 * the state event, so setFullScreen itself emits nothing.
 */
#include "app/docking/MainWindow.h"

#include "app/core/AboutDialog.h"
#include "app/api/IApplication.h"
#include "app/core/SystemHooks.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>

MainWindow::MainWindow(ZKapi::IApplication *app, QWidget *parent) : ToolMainWindow(parent), m_app(app)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void MainWindow::setFullScreen(bool b)
{
    if (b == windowState().testFlag(Qt::WindowFullScreen))
        return;
    setWindowState(b ? (windowState() | Qt::WindowFullScreen) : (windowState() & ~Qt::WindowFullScreen));
}

void MainWindow::about()
{
    auto *dialog = new AboutDialog(m_app, m_app->mainWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // exec() returns after the dialog is closed and due for deletion, so it must not be used past
    // here.
    dialog->exec();
}

void MainWindow::help()
{
    const QString name = QStringLiteral("help.chm");
    if (SystemHooks::openHelp(name))
        return;
    // A click that does nothing leaves the user guessing: say where it was looked for.
    const QStringList looked = SystemHooks::helpFileCandidates(name);
    m_app->slot_addLogMsg(QStringLiteral("App"), tr("未找到帮助文件: %1").arg(looked.join(QStringLiteral(", "))), true);
    auto *box = new QMessageBox(QMessageBox::Warning, tr("帮助"),
                                tr("未找到帮助文件 %1，已查找:\n%2").arg(name, looked.join(QLatin1Char('\n'))),
                                QMessageBox::Ok, this);
    // open() returns at once, so the box must outlive this call and delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit signal_mousePressed();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Running drive tasks or a download: the user may keep the window open.
    if (!m_app->confirmExit()) {
        event->ignore();
        return;
    }
    m_app->saveState();
    m_app->exit();
    event->accept();
}

void MainWindow::changeEvent(QEvent *event)
{
    // Also catches changes made by the window system, not just by setFullScreen; minimizing emits
    // too, with the flag as it stands.
    if (event->type() == QEvent::WindowStateChange)
        emit fullScreenStateChanged(windowState().testFlag(Qt::WindowFullScreen));
}
