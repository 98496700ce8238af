#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QStatusBar;
class WrapRow;

// Every device's status row in the main window's status bar, packed as the width allows: all
// side by side, else side by side each wrapped, else one below the other. Its smallest width is
// the widest row's smallest, so several drives never push the window past a small screen; the
// status bar gets the height of the text lines shown. One per status bar. GUI thread.
class StatusRows : public QWidget
{
    Q_OBJECT
public:
    // The status bar's rows, made and added to it on first use.
    static StatusRows *of(QStatusBar *bar);

    // Takes the row as its child; a row deleted elsewhere leaves by itself.
    void addRow(WrapRow *row);
    QList<WrapRow *> rows() const;
    // Text lines shown: a status bar row is this many times its single height.
    int lines() const { return m_lines; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit StatusRows(QStatusBar *bar);
    struct Plan
    {
        QList<QList<int>> lines; // row indexes per flow line
        QList<int> widths;       // width given to each row
        int height = 0;
        int textLines = 0;
    };
    Plan plan(int width) const;
    void place();
    void fitStatusBar();

    QPointer<QStatusBar> m_bar;
    QList<QPointer<WrapRow>> m_rows;
    int m_height = 0;
    int m_lines = 1;
    int m_rowHeight = 0; // the status bar's maximum height for one text line
};
