#pragma once

#include <QWidget>

class WaitingSpinnerWidget;

namespace Ui {
class DownloadWaitWidget;
}

// The small always-on-top window shown while a download flow runs: a spinner turning above
// "程序升级中...". A top-level window of its own (no parent), frameless, 200 x 100. The spinner
// is started once and turns only while the window is shown. GUI thread.
class DownloadWaitWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadWaitWidget(QWidget *parent = nullptr);
    ~DownloadWaitWidget() override;

    WaitingSpinnerWidget *spinner() const { return m_spinner; }

private:
    Ui::DownloadWaitWidget *ui;
    WaitingSpinnerWidget *m_spinner;
};
