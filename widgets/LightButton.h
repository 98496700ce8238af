#pragma once

#include "widgets/IndicatorLamp.h"

// Round indicator lamp: two gradient rings, a coloured face, optional text and gloss.
class LightButton : public IndicatorLamp
{
    Q_OBJECT

public:
    explicit LightButton(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintFace(QPainter &painter);
};
