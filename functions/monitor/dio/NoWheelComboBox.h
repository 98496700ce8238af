#pragma once

#include <QComboBox>

// A combo box the mouse wheel never changes: rows of the IO tree scroll under the pointer
// without touching a selection. Starts with the plain combo style of its theme. GUI thread.
class NoWheelComboBox : public QComboBox
{
    Q_OBJECT
public:
    NoWheelComboBox(const QString &theme, QWidget *parent = nullptr);

    QString baseStyleSheet() const { return m_baseStyleSheet; }

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QString m_baseStyleSheet;
};
