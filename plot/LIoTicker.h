#pragma once

#include <qcustomplot.h>

#include <cmath>

// Channel labels of an IO value axis ("CH-n_L" / "CH-n_H" at 2n and 2n+1), thinned to what the
// axis length can show: with a step above 1 only positions that are multiples of it keep their
// label, the other ticks stay as unlabelled marks. The coordinate sets the step after each
// layout. GUI thread.
class LIoTicker : public QCPAxisTickerText
{
public:
    int labelStep() const { return m_labelStep; }
    void setLabelStep(int step) { m_labelStep = step < 1 ? 1 : step; }

    // Smallest step (1, or an even number, so that the labels kept name whole channels) at
    // which labels of extent labelExtent pixels do not overlap on an axis showing
    // positionsShown positions in axisLength pixels.
    static int stepFor(double axisLength, double positionsShown, int labelExtent)
    {
        if (axisLength <= 0 || positionsShown <= 0)
            return 1;
        const double pixelsPerPosition = axisLength / positionsShown;
        int step = int(std::ceil(labelExtent / pixelsPerPosition - 1e-9));
        if (step <= 1)
            return 1;
        return step % 2 ? step + 1 : step;
    }

protected:
    QVector<QString> createLabelVector(const QVector<double> &ticks, const QLocale &locale, QChar formatChar,
                                       int precision) override
    {
        QVector<QString> labels = QCPAxisTickerText::createLabelVector(ticks, locale, formatChar, precision);
        if (m_labelStep > 1) {
            for (int i = 0; i < labels.size() && i < ticks.size(); ++i)
                if (qRound(ticks.at(i)) % m_labelStep != 0)
                    labels[i].clear();
        }
        return labels;
    }

private:
    int m_labelStep = 1;
};
