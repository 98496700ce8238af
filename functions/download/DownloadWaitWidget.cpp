/*
 * Builds the wait window whole in its constructor: the form, then the window flags, then a running
 * spinner in the form's layout, so a caller needs only to show and hide it.
 */
#include "functions/download/DownloadWaitWidget.h"

#include "ui_DownloadWaitWidget.h"

#include "platform/spinner/WaitingSpinnerWidget.h"

DownloadWaitWidget::DownloadWaitWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::DownloadWaitWidget)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    // A child of this window, so Qt deletes it along with the window; the destructor frees only
    // the form object.
    m_spinner = new WaitingSpinnerWidget(this, true, true);
    m_spinner->setRoundness(70.0);
    m_spinner->setMinimumTrailOpacity(15.0);
    m_spinner->setTrailFadePercentage(70.0);
    m_spinner->setNumberOfLines(12);
    m_spinner->setLineLength(10);
    m_spinner->setLineWidth(5);
    m_spinner->setInnerRadius(10);
    m_spinner->setRevolutionsPerSecond(1);
    m_spinner->setColor(QColor(26, 170, 85));
    ui->verticalLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->start();
}

DownloadWaitWidget::~DownloadWaitWidget()
{
    delete ui;
}
