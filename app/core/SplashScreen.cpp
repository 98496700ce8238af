/*
 * Lays a progress bar and two labels over the picture and repaints at once when the progress
 * changes.
 */
#include "app/core/SplashScreen.h"

#include <QLabel>
#include <QProgressBar>

SplashScreen::SplashScreen(const QPixmap &picture, const QString &title, QWidget *parent)
    : QSplashScreen(picture), m_progress(new QProgressBar(this)), m_title(new QLabel(this)),
      m_message(new QLabel(this))
{
    // The base constructor got no parent. Passing the current flags keeps the splash window type,
    // which setParent() with the parent alone would reset.
    if (parent)
        setParent(parent, windowFlags());
    // Positions count from the bottom edge: in a picture 400 high the title starts at 320, the
    // message at 340, the bar at 360.
    const int w = picture.width();
    const int h = picture.height();
    m_progress->setTextVisible(false);
    m_progress->setValue(0);
    m_progress->setGeometry(20, h - 40, w - 40, 20);

    m_title->setGeometry(0, h - 80, w, 20);
    m_title->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(12);
    m_title->setFont(font);
    m_title->setText(title);

    m_message->setGeometry(20, h - 60, w - 40, 20);
}

void SplashScreen::showProgress(int percent, const QString &message)
{
    m_message->setText(message);
    m_progress->setValue(percent);
    // Init does not return to the event loop between steps; paint now.
    repaint();
}

void SplashScreen::setProgress(int percent)
{
    m_progress->setValue(percent);
    repaint();
}
