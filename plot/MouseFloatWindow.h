#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class CurveInfoText;
class LCoordinate;
class QLabel;
class QMouseEvent;
class QVBoxLayout;
class StraightLine;

// Translucent window beside a vertical line at the sample key nearest the mouse, listing the
// key and every visible graph's value of one coordinate.
class MouseFloatWindow : public QWidget
{
    Q_OBJECT
public:
    MouseFloatWindow(LCoordinate *coordinate, const QString &unitText, QWidget *parent);
    ~MouseFloatWindow() override;

    void setFloatEnabled(bool enabled) { m_enabled = enabled; }
    bool floatEnabled() const { return m_enabled; }
    StraightLine *line() const { return m_line; }
    QString timeText() const;
    const QList<CurveInfoText *> &rows() const { return m_rows; }

    // Window position for the point P with n rows (exposed for tests).
    QPoint placement(const QPoint &p, int n) const;

public slots:
    void handleTriggerEvent(QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void hideAll();

    QLabel *m_time = nullptr;
    QVBoxLayout *m_rowLayout = nullptr;
    QList<CurveInfoText *> m_rows;
    QPointer<LCoordinate> m_coordinate;
    QPointer<QWidget> m_plot;
    StraightLine *m_line = nullptr;
    bool m_enabled = false;
    QString m_unitText;
};
