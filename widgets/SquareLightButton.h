#pragma once

#include "widgets/IndicatorLamp.h"

// Square indicator lamp: two gradient frames, a rounded face, optional text and gloss.
class SquareLightButton : public IndicatorLamp
{
    Q_OBJECT

public:
    explicit SquareLightButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintFace(QPainter &painter);

    int m_radius = 5;
};
