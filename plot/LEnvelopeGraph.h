#pragma once

#include <qcustomplot.h>

// The curve of an LGraph. A line or step line with more points than pixel columns (what
// adaptive sampling leaves of a long noisy trace: per column the first, lowest, highest and
// last value) is drawn as what those columns show, the band each column's part of the line covers, filled
// as one polygon. Stroking the same line means rasterising thousands of long, nearly vertical
// segments, which costs many times more for the same pixels. Sparse lines, wide or dashed pens
// and vector output are stroked as QCPGraph does. GUI thread.
class LEnvelopeGraph : public QCPGraph
{
    Q_OBJECT
public:
    LEnvelopeGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);

    // The band per pixel column of a polyline in painter coordinates: columns are whole device
    // pixels, device x being x + deviceDx. Columns the line does not reach (NaN gaps) are
    // empty (top > bottom). Exposed for tests.
    struct Envelope
    {
        int firstColumn = 0;
        QVector<double> top;     // smallest y per column
        QVector<double> bottom;  // largest y per column
    };
    static Envelope envelope(const QVector<QPointF> &lines, double deviceDx);

    // Whether a polyline of this many points over this many pixel columns is drawn as a band:
    // adaptive sampling leaves two to four points per column, a sparser line is stroked.
    static bool isDense(int points, double columns) { return columns > 0 && points > 1.5 * columns; }

protected:
    void drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override;

private:
    bool drawsEnvelope(const QCPPainter *painter, const QVector<QPointF> &lines) const;
};
