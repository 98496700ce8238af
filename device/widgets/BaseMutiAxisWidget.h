#pragma once

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSplitter;
class QVBoxLayout;

// The top widget of a function that works axis by axis: the per-axis widgets side by side,
// each under a coloured "轴A".."轴D" title, and a row of buttons that shows one axis or all.
// After construction axis A is chosen and only its pane is visible. GUI thread.
class BaseMutiAxisWidget : public QWidget
{
    Q_OBJECT
public:
    // owner: optional object deleted with the widget (shows the "轴共用窗口" box when given).
    BaseMutiAxisWidget(QObject *owner, const QList<QWidget *> &axisPanels, bool hideShowAll,
                       QWidget *parent = nullptr);
    ~BaseMutiAxisWidget() override;

    void setTheme(const QString &theme);
    static QString axisTitle(int axis);
    QString axisColor(const QString &theme, int axis) const;

    // The form's widgets, by their form names.
    QCheckBox *checkBox = nullptr;
    QPushButton *pushButton_all = nullptr;
    QPushButton *pushButton_axis0 = nullptr;
    QPushButton *pushButton_axis1 = nullptr;
    QPushButton *pushButton_axis2 = nullptr;
    QPushButton *pushButton_axis3 = nullptr;

    const QList<QWidget *> &axisPanels() const { return m_panels; }
    const QList<QLabel *> &titleLabels() const { return m_titles; }
    // The pane (title, line and panel) of each axis, in axis order.
    const QList<QWidget *> &panes() const { return m_panes; }
    const QList<QPushButton *> &buttons() const { return m_buttons; }

signals:
    // The axis now shown, -1 for all.
    void signal_axisChanged(int axis);

public slots:
    void slot_axisChooseChanged(int index);

private:
    void setupForm();
    void initAxisColors();

    QVBoxLayout *verticalLayout = nullptr;
    QHBoxLayout *horizontalLayout = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;

    QObject *m_owner;
    QList<QWidget *> m_panels;
    QList<QLabel *> m_titles;
    QList<QWidget *> m_panes;
    QMap<QString, QStringList> m_colors;
    QSplitter *m_outer = nullptr;
    QSplitter *m_inner = nullptr;
    QButtonGroup *m_group = nullptr;
    QList<QPushButton *> m_buttons;
};
