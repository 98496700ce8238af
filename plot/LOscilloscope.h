#pragma once

#include "plot/LOscScheme.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class LCoordinate;
class LGraph;
class LOscilloscopePrivate;
class QCustomPlot;
class QToolBar;

// The one class through which hosts use the plot library.
class LOscilloscope : public QObject
{
    Q_OBJECT
public:
    explicit LOscilloscope(QWidget *parent = nullptr);
    ~LOscilloscope() override;

    QString setOscScheme(LOscScheme scheme);
    void startAdapt(int adaptMode);
    void replot();
    QCustomPlot *getCustomPlot() const;
    QToolBar *getToolBar() const;
    QWidget *getWidget() const;
    QPointer<LCoordinate> getCoordinate(int axisTypeKey, int coordinateKey) const;
    QPointer<LGraph> getGraph(int axisTypeKey, int coordinateKey, int graphKey) const;
    void setDragMode();
    void setToolButtonStyle(const QMap<QString, QIcon> &icons, const QString &styleSheet);

private:
    // Owned by the parent widget, as a Qt child; may be gone when the parent went first.
    QPointer<LOscilloscopePrivate> d;
};
