#pragma once

#include <QLine>
#include <QWidget>

// The orange vertical line that follows the floating value window's key.
class StraightLine : public QWidget
{
    Q_OBJECT
public:
    explicit StraightLine(QWidget *parent);
    void setLine(int x1, int y1, int x2, int y2);
    QLine line() const { return m_line; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLine m_line = QLine(0, 0, 0, 0);
};
