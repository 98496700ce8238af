#pragma once

#include <QBrush>
#include <QFont>
#include <QMargins>
#include <QPen>
#include <QPointer>
#include <QWidget>

class QCPGraph;
class QCustomPlot;
class QMouseEvent;

// A frameless tip over the canvas that marks the sample under the mouse and shows its key,
// the graph name and its value in the graph's colour. GUI thread.
class QCPToolTip : public QWidget
{
    Q_OBJECT
public:
    // Where the tip goes relative to its sample, and its size and inner rectangles.
    struct Geometry
    {
        bool right = true;
        bool above = false;
        QPoint widgetPos;
        QSize widgetSize;
        QPointF dotCentre;
        QRectF frame;
        QPointF textTopLeft;
    };

    explicit QCPToolTip(QWidget *parent);

    void setTipEnabled(bool enabled) { m_enabled = enabled; }
    bool tipEnabled() const { return m_enabled; }
    QString text() const { return m_text; }
    QBrush brush() const { return m_brush; }
    QPointF anchor() const { return m_anchor; }
    QCPGraph *currentGraph() const { return m_currentGraph; }
    Geometry geometryFor(const QRect &viewport) const;

signals:
    void signalShow();

public slots:
    void handleTriggerEvent(QMouseEvent *event);
    // After a replot: a pan, a zoom or a new layout moves the sample away from the dot, so the
    // tip tracks the last mouse position again.
    void slotReplotted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void track(const QPointF &pos);

    bool m_enabled = false;
    QString m_text;
    int m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QFont m_font;
    QColor m_textColor = Qt::white;
    QPen m_pen = QPen(Qt::NoPen);
    QBrush m_brush = QBrush(QColor(87, 98, 93, 180), Qt::SolidPattern);
    QPointer<QCustomPlot> m_plot;
    double m_xRadius = 6;
    double m_yRadius = 6;
    QPointF m_anchor;
    int m_sizeMode = Qt::AbsoluteSize;
    int m_markerRadius = 5;
    QPointF m_offset = QPointF(25, 25);
    QMargins m_margins = QMargins(6, 6, 6, 6);
    QPointer<QCPGraph> m_currentGraph;
    QPointF m_lastPos;     // last tracked mouse position
    QPointF m_sample;      // key and value of the sample shown
};
