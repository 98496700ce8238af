#pragma once

#include "app/docking/ToolMainWindow.h"

// The tool's top-level window: close handling (save state, end the process),
// full screen, about box and help file.
class MainWindow : public ToolMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(ZKapi::IApplication *app, QWidget *parent = nullptr);

signals:
    void fullScreenStateChanged(bool b);
    void signal_mousePressed();

public slots:
    void setFullScreen(bool b);
    void about();
    void help();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    ZKapi::IApplication *m_app;
};
