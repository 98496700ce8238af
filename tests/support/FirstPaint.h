#pragma once

// What a widget showed when it first painted: `read` is called at the first paint event of the
// watched widget (a view's viewport) after the probe was made. GUI thread.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *widget, std::function<QString()> read) : m_widget(widget), m_read(std::move(read))
    {
        if (m_widget)
            m_widget->installEventFilter(this);
    }
    ~FirstPaint() override
    {
        if (m_widget)
            m_widget->removeEventFilter(this);
    }
    bool painted() const { return m_painted; }
    // What `read` gave at that paint.
    QString seen() const { return m_seen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            m_seen = m_read();
        }
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    std::function<QString()> m_read;
    bool m_painted = false;
    QString m_seen;
};
