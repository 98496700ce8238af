/*
 * Describes a dock to which callers hand window actions, tool actions or widgets, and one content
 * widget. Window actions stay the callers' objects: the dock keeps plain pointers to them and
 * guards only the current one, so a window action must be taken out with removeWindowAction before
 * it is deleted.
 */
#pragma once

#include <QDockWidget>
#include <QAction>
#include <QPointer>

class QComboBox;
class QMenu;
class QToolBar;
class QVBoxLayout;

// Dock with its own title bar: a selector of its tool windows, the shown tool
// window's actions or widgets, and a hide button. One tool window at a time.
class BaseDockWidget : public QDockWidget
{
    Q_OBJECT
public:
    BaseDockWidget(const QSize &iconSize, QWidget *parent = nullptr);

    virtual QAction *insertTitleWidget(QWidget *widget);
    virtual void setTitle(const QString &title);
    virtual QList<QAction *> windowActions() const { return m_windowActions; }
    virtual QAction *currentAction() const { return m_current.data(); }
    virtual QAction *addTitleMenu(QMenu *menu);
    virtual void setToolActions(const QList<QAction *> &actions);
    virtual void setToolWidgets(const QList<QWidget *> &widgets);
    virtual void addWindowAction(QAction *action, const QString &title);
    virtual void removeWindowAction(QAction *action);
    virtual void setToolWidget(QWidget *widget);
    virtual QWidget *toolWidget() const { return m_toolWidget; }

    void setCloseIcon(const QIcon &icon);
    QComboBox *comboBox() const { return m_comboBox; }
    QToolBar *titleToolBar() const { return m_titleBar; }
    QAction *hideAction() const { return m_hideAction; }
    QAction *floatAction() const { return m_floatAction; }
    QList<QAction *> toolActions() const { return m_toolActions; }

public slots:
    // Reads sender(), so it does nothing unless a QAction's signal calls it.
    virtual void actionChanged();
    virtual void activeComboBoxIndex(int index);
    virtual void topLevelChanged(bool floating);
    void setFloatingWindow(bool b);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void clearToolActions();
    void makeMenusInstant(const QList<QAction *> &actions);

    QToolBar *m_titleBar;
    QWidget *m_toolWidget = nullptr;
    // Must stay declared before m_contentLayout, whose initializer takes it as parent.
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
    QComboBox *m_comboBox;
    QAction *m_comboAction;
    QWidget *m_titleSpacer;
    // Marks where tool actions go in: they are inserted before it, title widgets after it.
    QAction *m_titleSpacerAction;
    QAction *m_hideAction;
    QAction *m_floatAction;
    // What clearToolActions takes off the bar: the actions given, or those insertWidget made for
    // m_toolWidgets.
    QList<QAction *> m_toolActions;
    QList<QWidget *> m_toolWidgets;
    QList<QAction *> m_windowActions;
    QPointer<QAction> m_current;
};
