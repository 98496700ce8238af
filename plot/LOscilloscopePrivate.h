#pragma once

#include "plot/LOscScheme.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>

class LAxisType;
class LCoordinate;
class LGraph;
class LCustomPlot;
class Lcalculator;
class QAction;
class QActionGroup;
class QCPToolTip;
class QMouseEvent;
class QToolBar;
class QToolButton;

// The main window behind LOscilloscope: canvas, tool bar, axis types and the auto-scale thread.
// GUI thread; only the scan of Lcalculator runs elsewhere.
class LOscilloscopePrivate : public QMainWindow
{
    Q_OBJECT
public:
    explicit LOscilloscopePrivate(QWidget *parent = nullptr);
    ~LOscilloscopePrivate() override;

    QString setOscScheme(LOscScheme scheme);
    void applyAdaptResult();
    void setWholeGraphSelection(bool whole);
    void setDragMode();
    void setToolButtonStyle(const QMap<QString, QIcon> &icons, const QString &styleSheet);

    // Stores the mode and starts a scan unless one runs already.
    void startAdapt(int mode);
    // Blocks until a running scan has finished; the GUI thread calls it before it changes
    // what the scan reads.
    void waitCalculator() const;
    // True from a scan's start until its result was applied (or dropped as stale): the
    // thread has ended a moment before its finished signal reaches the GUI thread.
    bool isCalculating() const;
    int adaptMode() const { return m_adaptMode; }
    // Set while auto-scale results are applied; zero alignment stands aside meanwhile.
    static bool isApplyingAdapt();
    // Held by the canvas while a box or wheel zoom sets several value axes one after the
    // other; it aligns the zeros once afterwards.
    void holdZeroAlignment(bool hold) { m_zeroAlignmentHeld = hold; }
    bool zeroAlignmentHeld() const { return m_zeroAlignmentHeld; }
    // Counts the changes of graph data, names and colours that hosts made known (a replot
    // through the facade, a container handed out, a new name or colour); the cursor pairs
    // recompute their statistics on a refresh only when it moved.
    void markDataChanged() { ++m_dataRevision; }
    quint64 dataRevision() const { return m_dataRevision; }

    const LOscScheme &scheme() const { return m_scheme; }
    LCustomPlot *canvas() const { return m_canvas; }
    const QMap<int, QPointer<LAxisType>> &axisTypes() const { return m_axisTypes; }
    LAxisType *axisType(int key) const;
    // Every live coordinate (axis-type then coordinate key order) and every live graph.
    QList<LCoordinate *> allCoordinates() const;
    QList<LGraph *> allGraphs() const;
    QAction *toolAction(const QString &key) const { return m_actions.value(key); }
    QToolButton *toolButton(const QString &key) const { return m_toolButtons.value(key); }
    QToolBar *toolBar() const { return m_toolBar; }
    bool floatWindowSwitch() const { return m_floatSwitch; }
    QCPToolTip *toolTip() const { return m_toolTip; }
    // Canvas hooks for the cursor pairs of every axis type.
    void cursorRelease(QMouseEvent *event);
    void updateCursorLabels();

public slots:
    void slot_ToggledDrag(bool checked);
    void slot_ToggledChip(bool checked);
    void slot_ToggledSelectData(bool checked);
    void slot_ToggledHorZoom(bool checked);
    void slot_ToggledVerZoom(bool checked);
    void slot_ToggledHavePoint(bool checked);
    void slot_ToggledKeyAdaptMenu(bool checked);
    void slot_ToggledValueAdaptMenu(bool checked);
    void slot_ToggledAllAdaptMenu(bool checked);
    void slot_ToggledNonius(bool checked);
    void slot_ToggledPlus(bool checked);
    void slot_ToggledMinus(bool checked);
    void slot_ToggledLegend(bool checked);
    void slot_ToggledFloatWindow(bool checked);

private:
    void buildToolBar();
    void onModeTriggered(QAction *action);
    QString checkScheme(const LOscScheme &scheme) const;
    void clearAxisTypes();

    LOscScheme m_scheme;
    LCustomPlot *m_canvas = nullptr;
    QCPToolTip *m_toolTip = nullptr;
    QMap<int, QPointer<LAxisType>> m_axisTypes;
    int m_adaptMode = 2;
    QMap<QString, QToolButton *> m_toolButtons;
    QMap<QString, QAction *> m_actions;
    QToolBar *m_toolBar = nullptr;
    QActionGroup *m_modeGroup = nullptr;
    Lcalculator *m_calculator = nullptr;
    bool m_floatSwitch = true;
    bool m_zeroAlignmentHeld = false;
    quint64 m_dataRevision = 0;
    quint64 m_generation = 0;
    bool m_resultPending = false;
};
