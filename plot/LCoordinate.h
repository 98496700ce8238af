#pragma once

#include "plot/LCoordinateScheme.h"
#include "plot/S_AdaptRange.h"
#include "plot/S_CursorItems.h"

#include <array>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <qcustomplot.h>

class CheckableLegend;
class LAxisType;
class LGraph;
class LIoTicker;
class LOscilloscopePrivate;
class MouseFloatWindow;

// One coordinate of the scheme made real: an axis rect with its key axis and value axes, and
// above it a row with its legend.
// GUI thread.
class LCoordinate : public QObject
{
    Q_OBJECT
public:
    LCoordinate(LOscilloscopePrivate *window, int axisTypeKey, int coordinateKey);
    ~LCoordinate() override;

    void setValueAxisColor(int valueAxisIndex, const QColor &color);
    void setValueAxisLabel(int valueAxisIndex, const QString &label);
    void setValueAxisRange(LGraph *graph, int range);
    LCoordinateScheme getCoordinateScheme() const;
    LAxisType *getAxisType() const;

    int axisTypeKey() const { return m_axisTypeKey; }
    int coordinateKey() const { return m_coordinateKey; }
    QCPAxisRect *axisRect() const { return m_axisRect; }
    QCPAxis *keyAxis() const { return m_keyAxis; }
    const QList<QCPAxis *> &valueAxes() const { return m_valueAxes; }
    QCPLegend *legend() const { return m_legend; }
    CheckableLegend *checkableLegend() const;
    MouseFloatWindow *floatWindow() const;
    std::array<S_CursorItems, 2> &cursorItems() { return m_cursorItems; }
    QMap<int, QPointer<LGraph>> &graphs() { return m_graphs; }
    const QMap<int, QPointer<LGraph>> &graphs() const { return m_graphs; }
    QList<S_AdaptRange> &adaptRanges() { return m_adaptRanges; }
    LOscilloscopePrivate *window() const { return m_window; }
    // Puts zero of every other value axis at the height it has on reference (range being
    // reference's range), keeping their spans.
    void alignValueAxes(QCPAxis *reference, const QCPRange &range);
    // After a layout pass: thins the channel labels of IO axes, wraps the legend into more rows
    // so that it fits the plot's width and sizes its row to it. True when that needs another
    // layout pass.
    bool fitToRect();

public slots:
    void slot_AxisRangeChangedValue(const QCPRange &range);

private:
    QCPAxis *checkedValueAxis(int index) const;

    LOscilloscopePrivate *m_window;
    int m_axisTypeKey;
    int m_coordinateKey;
    QPointer<QCPLayoutGrid> m_cell;         // the coordinate's place in its column: legend row, plot
    QPointer<QCPLayoutInset> m_legendRow;   // holds the legend above the plot area, at its right
    QPointer<QCPAxisRect> m_axisRect;
    QPointer<QCPAxis> m_keyAxis;
    QList<QCPAxis *> m_valueAxes;
    QPointer<QCPLegend> m_legend;
    QPointer<CheckableLegend> m_checkableLegend;
    QPointer<MouseFloatWindow> m_floatWindow;
    std::array<S_CursorItems, 2> m_cursorItems;
    QMap<int, QPointer<LGraph>> m_graphs;
    QList<S_AdaptRange> m_adaptRanges;
    QList<QSharedPointer<LIoTicker>> m_ioTickers;  // per value axis, null unless IO
    QMap<const QCPAxis *, int> m_tickCaps; // each axis's tick count where it has room
};
