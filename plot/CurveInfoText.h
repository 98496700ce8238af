#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// One row of the floating value window: a colour swatch and "name: value".
class CurveInfoText : public QWidget
{
    Q_OBJECT
public:
    CurveInfoText(const QColor &color, const QString &text, QWidget *parent = nullptr);
    void setCurveInfo(const QColor &color, const QString &text);
    QString text() const;
    QLabel *colorLabel() const { return m_color; }

private:
    QLabel *m_color = nullptr;
    QLabel *m_text = nullptr;
};
