#include "app/docking/MainWindow.h"

#include "app/core/AboutDialog.h"
#include "app/api/IApplication.h"
#include "app/core/SystemHooks.h"

#include <QCloseEvent>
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
    dialog->exec();
}

void MainWindow::help()
{
    SystemHooks::openHelp(QStringLiteral("help.chm"));
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit signal_mousePressed();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    m_app->saveState();
    m_app->exit();
    event->accept();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange)
        emit fullScreenStateChanged(windowState().testFlag(Qt::WindowFullScreen));
}
