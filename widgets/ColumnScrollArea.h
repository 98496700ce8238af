#pragma once

#include <QPointer>
#include <QScrollArea>

// A scroll area for a form column: it scrolls up and down only and is never narrower than the
// form's smallest width (in the current style, so also after a theme switch), so a splitter or
// dock beside it can't squeeze the form's texts and fields out of sight to the right. GUI thread.
class ColumnScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit ColumnScrollArea(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_watched;
};
