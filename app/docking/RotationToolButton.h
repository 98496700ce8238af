#pragma once

#include <QToolButton>

// Side-bar button, drawn turned by 90 or 270 degrees on the left and right bars.
class RotationToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit RotationToolButton(QWidget *parent = nullptr);
    void setRotation(int angle);
    int rotation() const { return m_rotation; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_rotation = 0;
};
