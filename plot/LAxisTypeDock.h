#pragma once

#include "plot/LAxisTypeScheme.h"

#include <QDockWidget>
#include <QPointer>

class LNonius;
class QLabel;
class QTreeWidget;

// Cursor read-outs of one axis type: the two keys, their distance and its reciprocal, and
// one row of between-cursor statistics per graph. Each cursor's texts follow the theme
// (LPlotTextColours). GUI thread.
class LAxisTypeDock : public QDockWidget
{
    Q_OBJECT
public:
    LAxisTypeDock(const LAxisTypeScheme &scheme, LNonius *nonius, QWidget *parent = nullptr);
    ~LAxisTypeDock() override;

    QLabel *labelNoniusA() const { return m_labelA; }
    QLabel *labelNoniusB() const { return m_labelB; }
    QLabel *labelDeltaKey() const { return m_labelDelta; }
    QLabel *labelBackward() const { return m_labelBackward; }
    QTreeWidget *treeWidget() const { return m_tree; }

public slots:
    void slot_noniusDataChanged();

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTextColours();

    QColor m_colourA;
    QColor m_colourB;
    QPointer<LNonius> m_nonius;
    QLabel *m_labelA = nullptr;
    QLabel *m_labelB = nullptr;
    QLabel *m_labelDelta = nullptr;
    QLabel *m_labelBackward = nullptr;
    QTreeWidget *m_tree = nullptr;
};
