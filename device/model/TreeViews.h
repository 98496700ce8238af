#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>

class QWidget;
class RegisterChangeBatch;

// The views that show one register tree. While none of them is visible the tree's change
// batch is held, so the rows' registers wake nothing; a view becoming visible releases it,
// and the rows take their registers' current values before the view paints. GUI thread.
class TreeViews : public QObject
{
    Q_OBJECT
public:
    // Holds `changes` until a view shows the tree.
    explicit TreeViews(RegisterChangeBatch *changes, QObject *parent = nullptr);

    // Follows the view's visibility until it is destroyed; a view added twice counts once.
    void add(QWidget *view);
    // Whether a view of the tree is visible, so its rows follow their registers.
    bool shown() const { return m_shown; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    QPointer<RegisterChangeBatch> m_changes;
    QVector<QPointer<QWidget>> m_views;
    bool m_shown = false;
};
