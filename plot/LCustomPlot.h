#pragma once

#include "plot/S_GraphSelection.h"

#include <QList>
#include <qcustomplot.h>

class LGraph;
class LOscilloscopePrivate;

// The drawing surface: QCustomPlot with four exclusive mouse modes, wheel-zoom switches,
// single-axis drag and zoom, the data-box selection and the axis double-click dialog. GUI thread.
class LCustomPlot : public QCustomPlot
{
    Q_OBJECT
public:
    LCustomPlot(LOscilloscopePrivate *owner, QWidget *parent = nullptr);

    void setMouseMode(int mode);
    int mouseMode() const { return m_mouseMode; }
    void setHorizontalZoom(bool on);
    void setVerticalZoom(bool on);
    bool horizontalZoom() const { return m_horizontalZoom; }
    bool verticalZoom() const { return m_verticalZoom; }

    // Result of the last data-box selection; read after signalDataChange.
    QList<S_GraphSelection> selectedData;

signals:
    void signalLeave();
    void signalDataChange();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setPointsVisibleIfEnabled(bool visible);
    void applyZoomSwitches();
    void setZoomOrientation(Qt::Orientation orientation, bool on);
    QCPAxis *axisAt(const QPointF &pos) const;
    QList<QCPLayerable *> rectsAndAxesAt(const QPointF &pos) const;
    void selectDataBox();
    void fitToLayout();
    void useImageBuffers();
    template <class Zoom> void zoomThenAlign(Zoom zoom);
    template <class Handling> void withoutCurveHits(Handling handling);

    LOscilloscopePrivate *m_owner;
    bool m_horizontalZoom = false;
    bool m_verticalZoom = false;
    int m_mouseMode = 0;
};
