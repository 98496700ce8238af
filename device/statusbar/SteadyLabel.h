#pragma once

#include <QLabel>

// A label of fixed size, so that a new text repaints the label alone and never lays out the
// status bar around it again. It is as large as its text and as wide as a reserved line (the
// widest a changing line is expected to be) allow, never below its floor width; a text that
// needs more makes it grow. Measured afresh by `setSteadyText(…, true)` and on a font or style
// change. GUI thread.
class SteadyLabel : public QLabel
{
    Q_OBJECT
public:
    SteadyLabel(int floorWidth, QWidget *parent = nullptr);

    void setReservedLine(const QString &line);
    // Shows `text`; with `refit` the size is measured afresh (and may shrink), otherwise it
    // only grows when the text needs more.
    void setSteadyText(const QString &text, bool refit);

protected:
    void changeEvent(QEvent *event) override;

private:
    void fit(bool fresh);

    int m_floorWidth;
    QString m_reserved;
};
