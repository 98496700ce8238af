#pragma once

#include <QPointer>
#include <QWidget>

// Two parts side by side while the width allows, otherwise the second below the first, both
// left-aligned: the status of several drives fits a narrow screen with nothing cut off. Its
// smallest width is the wider part's, so the status bar never pushes the window past the
// screen; a status bar holding it gets the room of a second row while it wraps. GUI thread.
class WrapRow : public QWidget
{
    Q_OBJECT
public:
    // Takes both parts as its children.
    WrapRow(QWidget *first, QWidget *second, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool isWrapped() const { return m_wrapped; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QSize partSize(const QWidget *part);
    int oneRowWidth() const;
    void place();
    void fitStatusBar();

    QPointer<QWidget> m_first;
    QPointer<QWidget> m_second;
    bool m_wrapped = false;
};
