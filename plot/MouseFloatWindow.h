#pragma once

#include <QList>
#include <QRect>
#include <qcustomplot.h>
#include <QPointer>
#include <QWidget>

class CurveInfoText;
class LCoordinate;
class QLabel;
class QMouseEvent;
class QVBoxLayout;
class StraightLine;

// Translucent window beside a vertical line at the sample key nearest the mouse, listing the
// key and every visible graph's value of one coordinate. GUI thread.
class MouseFloatWindow : public QWidget
{
    Q_OBJECT
public:
    MouseFloatWindow(LCoordinate *coordinate, const QString &unitText, QWidget *parent);
    ~MouseFloatWindow() override;

    void setFloatEnabled(bool enabled) { m_enabled = enabled; }
    bool floatEnabled() const { return m_enabled; }
    StraightLine *line() const { return m_line; }
    QString timeText() const;
    const QList<CurveInfoText *> &rows() const { return m_rows; }

    // Window position for the point P with n rows (exposed for tests).
    QPoint placement(const QPoint &p, int n) const;

public slots:
    void handleTriggerEvent(QMouseEvent *event);
    // After a replot: a pan, a zoom or a new layout moves the line off its key, so the last
    // mouse position is tracked again.
    void slotReplotted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void hideAll();
    void track(const QPoint &m);
    bool viewChanged() const;

    QLabel *m_time = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QList<CurveInfoText *> m_rows;
    QPointer<LCoordinate> m_coordinate;
    QPointer<QWidget> m_plot;
    StraightLine *m_line = nullptr;
    bool m_enabled = false;
    QString m_unitText;
    // What the last tracking saw.
    QPoint m_lastMouse;
    QCPRange m_lastKeyRange;
    QCPRange m_lastValueRange;
    QRect m_lastRect;
};
