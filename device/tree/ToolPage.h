#pragma once

#include <QIcon>
#include <QMap>
#include <QSize>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// One collapsible page of the function tree: a title button with a fold icon and a column of
// content widgets, filed by object name (a second widget of the same name is not added).
// GUI thread.
class ToolPage : public QWidget
{
    Q_OBJECT
public:
    explicit ToolPage(QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    QString title() const;
    // Form widgets, by their form names.
    QPushButton *pushButtonFold = nullptr;
    QWidget *widgetContent = nullptr;
    QLabel *iconLabel() const { return m_iconLabel; }
    QList<QWidget *> contentWidgets() const;

public slots:
    void addWidget(const QString &title, QWidget *widget);
    void expand();
    void collapse();
    QWidget *getWidget(const QString &title);
    // right: shown while collapsed, down: while expanded.
    void setIcon(const QIcon &right, const QIcon &down);
    void setTitieBackGround(const QString &theme);
    void onPushButtonFoldClicked();

private:
    void showFoldIcon();

    QVBoxLayout *verticalLayout = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr;
    QVBoxLayout *verticalLayoutContent = nullptr;
    bool m_expanded = true;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QIcon m_collapsedIcon;
    QIcon m_expandedIcon;
    QSize m_iconSize{16, 16};
    QMap<QString, QWidget *> m_content;
};
