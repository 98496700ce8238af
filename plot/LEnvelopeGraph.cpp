#include "plot/LEnvelopeGraph.h"

#include <cmath>
#include <limits>

LEnvelopeGraph::LEnvelopeGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis)
{
}

LEnvelopeGraph::Envelope LEnvelopeGraph::envelope(const QVector<QPointF> &lines, double deviceDx)
{
    Envelope env;
    double xMin = std::numeric_limits<double>::infinity();
    double xMax = -xMin;
    for (const QPointF &p : lines) {
        if (std::isfinite(p.x()) && std::isfinite(p.y())) {
            xMin = qMin(xMin, p.x());
            xMax = qMax(xMax, p.x());
        }
    }
    if (!(xMin <= xMax))
        return env;
    env.firstColumn = int(std::floor(xMin + deviceDx));
    const int columns = int(std::floor(xMax + deviceDx)) - env.firstColumn + 1;
    env.top.fill(std::numeric_limits<double>::infinity(), columns);
    env.bottom.fill(-std::numeric_limits<double>::infinity(), columns);
    double *top = env.top.data();
    double *bottom = env.bottom.data();
    const int first = env.firstColumn;
    auto cover = [top, bottom, first](int column, double y) {
        const int i = column - first;
        top[i] = y < top[i] ? y : top[i];
        bottom[i] = y > bottom[i] ? y : bottom[i];
    };

    // Each segment covers, in every column it crosses, the y range between the points where it
    // enters and leaves that column.
    for (int i = 1; i < lines.size(); ++i) {
        QPointF a = lines.at(i - 1), b = lines.at(i);
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
            continue;  // a gap in the line
        double ax = a.x() + deviceDx, bx = b.x() + deviceDx;
        if (ax > bx) {
            std::swap(a, b);
            std::swap(ax, bx);
        }
        const int ca = int(std::floor(ax)), cb = int(std::floor(bx));
        cover(ca, a.y());
        cover(cb, b.y());
        if (ca == cb)
            continue;
        const double slope = (b.y() - a.y()) / (bx - ax);
        for (int c = ca + 1; c <= cb; ++c) {
            const double y = a.y() + slope * (c - ax);
            cover(c - 1, y);
            cover(c, y);
        }
    }
    return env;
}

bool LEnvelopeGraph::drawsEnvelope(const QCPPainter *painter, const QVector<QPointF> &lines) const
{
    // Step lines too: what they stroke is a polyline of level and upright segments.
    const LineStyle style = lineStyle();
    if ((style != lsLine && style != lsStepLeft && style != lsStepRight && style != lsStepCenter) || lines.size() < 3)
        return false;
    const QPen pen = painter->pen();
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.widthF() > 1.0)
        return false;
    if (!keyAxis() || keyAxis()->orientation() != Qt::Horizontal)
        return false;
    // Columns must be device pixels: no scaling (vector export, high-DPI buffers) or rotation.
    if (painter->modes().testFlag(QCPPainter::pmVectorized)
        || painter->deviceTransform().type() > QTransform::TxTranslate)
        return false;
    double xMin = std::numeric_limits<double>::infinity();
    double xMax = -xMin;
    for (const QPointF &p : lines) {
        if (std::isfinite(p.x())) {
            xMin = qMin(xMin, p.x());
            xMax = qMax(xMax, p.x());
        }
    }
    return xMin <= xMax && isDense(lines.size(), xMax - xMin + 1);
}

namespace {

// Multiplies the four 8-bit channels of x by a / 255.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// Premultiplied source over destination.
inline quint32 over(quint32 src, quint32 dst)
{
    return src + byteMul(dst, 255 - qAlpha(src));
}

// The image the painter draws into, when the band's pixels may be written into it directly:
// a premultiplied 32-bit image no one else shares, plain source-over drawing, a clip that is
// at most one rectangle. clip receives that rectangle in device pixels.
QImage *directTarget(QCPPainter *painter, QRect *clip)
{
    QPaintDevice *device = painter->device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached()
        || image->devicePixelRatio() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver
        || painter->opacity() != 1.0)
        return nullptr;
    *clip = image->rect();
    if (painter->hasClipping()) {
        if (painter->clipRegion().rectCount() > 1)
            return nullptr;
        // Mapped as floating rectangle: the painter may stand half a pixel off the device grid.
        const QRectF device = painter->deviceTransform().mapRect(painter->clipBoundingRect());
        *clip &= QRect(QPoint(qRound(device.left()), qRound(device.top())),
                       QPoint(qRound(device.right()) - 1, qRound(device.bottom()) - 1));
    }
    return image;
}

} // namespace

void LEnvelopeGraph::drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const
{
    if (painter->pen().style() == Qt::NoPen || painter->pen().color().alpha() == 0
        || !drawsEnvelope(painter, lines)) {
        QCPGraph::drawLinePlot(painter, lines);
        return;
    }
    applyDefaultAntialiasingHint(painter);  // may shift the painter by half a pixel
    const QPen pen = painter->pen();
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    const QTransform toDevice = painter->deviceTransform();
    const double half = qMax(1.0, pen.widthF()) / 2;  // a cosmetic pen is one pixel wide
    const Envelope env = envelope(lines, toDevice.dx());

    // Each column's band is a rectangle one pixel wide. Filled as whole pixels (the rows it
    // covers entirely) plus, when antialiased, one pixel at each end whose alpha is the share
    // of it the band covers: what antialiased filling of that rectangle gives, at the cost of
    // plain fills. Coverage goes in 16 steps.
    const int kSteps = 16;
    QVector<QRect> whole;
    whole.reserve(env.top.size());
    QVector<QRect> ends[kSteps];
    auto addEnd = [&ends, &whole](int x, int row, double coverage) {
        const int step = qRound(coverage * kSteps);
        if (step >= kSteps)
            whole << QRect(x, row, 1, 1);
        else if (step > 0)
            ends[step] << QRect(x, row, 1, 1);
    };
    for (int c = 0; c < env.top.size(); ++c) {
        if (env.top.at(c) > env.bottom.at(c))
            continue;  // a gap
        const int x = env.firstColumn + c;
        const double top = env.top.at(c) + toDevice.dy() - half;
        const double bottom = env.bottom.at(c) + toDevice.dy() + half;
        if (!antialiased) {
            // Rows whose centre lies in the band, as aliased filling takes them.
            const int first = int(std::ceil(top - 0.5)), last = int(std::ceil(bottom - 0.5)) - 1;
            if (last >= first)
                whole << QRect(x, first, 1, last - first + 1);
            continue;
        }
        const int topRow = int(std::floor(top)), bottomRow = int(std::floor(bottom));
        if (topRow == bottomRow) {
            addEnd(x, topRow, bottom - top);
            continue;
        }
        addEnd(x, topRow, topRow + 1 - top);
        if (bottomRow - 1 >= topRow + 1)
            whole << QRect(x, topRow + 1, 1, bottomRow - topRow - 1);
        addEnd(x, bottomRow, bottom - bottomRow);
    }

    QColor colour = pen.color();
    QRect clip;
    if (QImage *image = directTarget(painter, &clip)) {
        // Straight into the pixels: filling one-pixel-wide rectangles through QPainter costs
        // several times more per pixel than writing them.
        uchar *bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        auto fill = [bits, stride, &clip](const QRect &r, quint32 premultiplied) {
            if (r.x() < clip.left() || r.x() > clip.right())
                return;
            const int y0 = qMax(r.top(), clip.top()), y1 = qMin(r.bottom(), clip.bottom());
            uchar *line = bits + y0 * stride + qsizetype(r.x()) * 4;
            if (qAlpha(premultiplied) == 255) {
                for (int y = y0; y <= y1; ++y, line += stride)
                    *reinterpret_cast<quint32 *>(line) = premultiplied;
            } else {
                for (int y = y0; y <= y1; ++y, line += stride) {
                    auto *pixel = reinterpret_cast<quint32 *>(line);
                    *pixel = over(premultiplied, *pixel);
                }
            }
        };
        const quint32 solid = qPremultiply(colour.rgba());
        for (const QRect &r : qAsConst(whole))
            fill(r, solid);
        for (int step = 1; step < kSteps; ++step) {
            const quint32 partial = byteMul(solid, quint32(255 * step / kSteps));
            for (const QRect &r : qAsConst(ends[step]))
                fill(r, partial);
        }
        return;
    }

    painter->save();
    painter->setWorldTransform(QTransform());  // device pixels; the clip stays where it was
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRects(whole);
    const int alpha = colour.alpha();
    for (int step = 1; step < kSteps; ++step) {
        if (ends[step].isEmpty())
            continue;
        colour.setAlpha(alpha * step / kSteps);
        painter->setBrush(colour);
        painter->drawRects(ends[step]);
    }
    painter->restore();
}
