#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>

class LGraph;
class QCheckBox;
class QCPLegend;
class QCustomPlot;

// A column of check boxes over the left edge of a coordinate's legend (one per legend column
// when the legend wraps): box n sits on legend row n and shows or hides the graph whose key is
// n. GUI thread.
class CheckableLegend : public QWidget
{
    Q_OBJECT
public:
    CheckableLegend(QCPLegend *legend, QMap<int, QPointer<LGraph>> *graphs, QCustomPlot *plot,
                    QWidget *parent = nullptr);
    ~CheckableLegend() override;

    void addBoxes();
    void clearBoxes();
    const QMap<int, QCheckBox *> &boxes() const { return m_boxes; }

public slots:
    void slotMove();
    void slotStateChanged(int state);

private:
    QPointer<QCPLegend> m_legend;
    QPointer<QCustomPlot> m_plot;
    QMap<int, QCheckBox *> m_boxes;
    QMap<int, QPointer<LGraph>> *m_graphs;
};
