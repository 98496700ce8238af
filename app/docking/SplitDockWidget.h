#pragma once

#include "app/docking/BaseDockWidget.h"

// A dock of one side-bar area (primary or split half), with a "Move To" menu.
class SplitDockWidget : public BaseDockWidget
{
    Q_OBJECT
public:
    SplitDockWidget(const QSize &iconSize, QWidget *parent = nullptr);

    void setTitle(const QString &title) override;
    void setupArea(int area, bool split);
    int area() const { return m_area; }
    QMenu *moveMenu() const { return m_moveMenu; }

signals:
    void moveActionTo(Qt::DockWidgetArea from, Qt::DockWidgetArea to, QAction *action, bool split);

public slots:
    void moveAction();
    void unsplitAction();
    void moveActionSplit();
    void splitAction();

private:
    void emitMove(bool split);

    int m_area = 0;
    QString m_prefix;
    QMenu *m_moveMenu = nullptr;
};
