/*
 * Declares the start-up window that callers drive step by step while the application loads.
 */
#pragma once

#include <QSplashScreen>

class QLabel;
class QProgressBar;

// Start-up picture with title, progress bar and progress message.
class SplashScreen : public QSplashScreen
{
    Q_OBJECT
public:
    explicit SplashScreen(const QPixmap &picture, const QString &title, QWidget *parent = nullptr);

    // The bar keeps its default range of 0 to 100; QProgressBar ignores values outside it.
    void showProgress(int percent, const QString &message);
    void setProgress(int percent);

    QProgressBar *progressBar() const { return m_progress; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }

private:
    // Children of this widget, which deletes them.
    QProgressBar *m_progress;
    QLabel *m_title;
    QLabel *m_message;
};
