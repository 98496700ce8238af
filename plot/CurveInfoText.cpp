/*
 * Builds a 20-pixel-high row with a colour swatch and a text, and widens it to fit the text
 * whenever setCurveInfo() changes it.
 */
#include "plot/CurveInfoText.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

CurveInfoText::CurveInfoText(const QColor &color, const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CurveInfoText"));
    resize(126, 20);
    setMinimumHeight(20);
    setMaximumHeight(20);
    setWindowTitle(QStringLiteral("Form"));
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    m_color = new QLabel(this);
    m_color->setObjectName(QStringLiteral("lColor"));
    m_color->setFixedSize(20, 20);
    m_color->setStyleSheet(QStringLiteral("background-color: transparent;"));
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("lText"));
    m_text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_text->setMinimumHeight(20);
    m_text->setMaximumHeight(20);
    m_text->setStyleSheet(QStringLiteral("background-color: transparent;"));
    layout->addWidget(m_color);
    layout->addWidget(m_text);
    // Comes last, since it writes to both labels.
    setCurveInfo(color, text);
}

void CurveInfoText::setCurveInfo(const QColor &color, const QString &text)
{
    // name() yields #rrggbb, so any transparency of the colour is dropped.
    m_color->setStyleSheet(QStringLiteral("background:%1;").arg(color.name()));
    // Measured with this widget's font, not the label's.
    const int w = QFontMetrics(font()).boundingRect(text).width();
    m_text->resize(w + 20, 20);
    m_text->setText(text);
    m_text->setStyleSheet(QStringLiteral("color:white;background:transparent;"));
    m_text->adjustSize();
    // 46 is the 20-pixel swatch, the 6-pixel spacing and 20 pixels of slack: a text 80 pixels wide
    // gives a row of 126.
    resize(w + 46, height());
}

QString CurveInfoText::text() const
{
    return m_text->text();
}
