#pragma once

#include <QPointer>
#include <QWidget>

// Two parts side by side while the width allows, otherwise the second below the first, both
// left-aligned: the status of several drives fits a narrow screen with nothing cut off. Its
// smallest width is the wider part's, so the status bar never pushes the window past the
// screen (`StatusRows` packs the rows of several drives). GUI thread.
class WrapRow : public QWidget
{
    Q_OBJECT
public:
    // Takes both parts as its children.
    WrapRow(QWidget *first, QWidget *second, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool isWrapped() const { return m_wrapped; }
    // Width of both parts side by side, and the height and text lines at a given width.
    int oneRowWidth() const;
    int heightAt(int width) const;
    int linesAt(int width) const { return width < oneRowWidth() ? 2 : 1; }

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QSize partSize(const QWidget *part);
    void place();

    QPointer<QWidget> m_first;
    QPointer<QWidget> m_second;
    bool m_wrapped = false;
};
