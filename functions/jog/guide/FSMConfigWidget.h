#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSplitter;
class QTextBrowser;
class QTimer;
class QVBoxLayout;

// One step of a guided procedure: the lamp's caption, the text of its log lines, the page shown
// while it is current (-1: none) and its lamp colour code (0 grey, 1 blue, 2 yellow, 3 green,
// 4 red).
struct S_FSMStep
{
    QString name;
    QString text;
    int pageIndex = -1;
    int lampState = 0;
};

// What a step view shows: its pages (handed over to the view) and its steps.
struct S_FSMConfig
{
    QList<QWidget *> pages;
    QList<S_FSMStep> steps;
};

// The step view of a guided procedure: a column of coloured lamps joined by arrows, the page of
// the current step beside it and a log below. The current step's lamp blinks every 500 ms until
// the last step is reached. Built with a demonstration procedure that walks itself; the walk's
// counters are shared by every view. GUI thread.
class FSMConfigWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FSMConfigWidget(QWidget *parent = nullptr);
    // Stops the blinking before anything else goes.
    ~FSMConfigWidget() override;

    // Replaces the pages (deleting the old ones) and steps, and rebuilds lamps and arrows.
    void setConfig(S_FSMConfig config);
    // Makes step `index` current with the given lamp colour; an index out of range does nothing.
    void setCurrentState(int index, int lampState);

    static QColor stateColor(int lampState, QString theme);
    static QString stateImage(int lampState, QString theme);
    static QString lampStyleSheet(QColor color);

    // The demonstration walk's counters, shared by every view: call counter (from 1) and the
    // next step to show (from 0).
    static int demoCalls();
    static int demoStep();
    static void resetDemoStepper();

    const S_FSMConfig &config() const { return m_config; }
    const QList<QLabel *> &lamps() const { return m_lamps; }
    const QList<QLabel *> &arrows() const { return m_arrows; }
    int currentStep() const { return m_current; }
    QString theme() const { return m_theme; }
    QTimer *blinkTimer() const { return m_timer; }
    bool blinkPhase() const { return m_blink; }

    // The form's widgets, by their form names.
    QSplitter *splitter_2 = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *widget = nullptr;
    QWidget *widget_2 = nullptr;
    QVBoxLayout *verticalLayout_2 = nullptr; // lamps and arrows
    QVBoxLayout *verticalLayout = nullptr;   // the current page
    QTextBrowser *textBrowser = nullptr;

public slots:
    void slot_show();

private:
    void setupForm();
    void loadDemo();
    void clear();
    void refresh();
    void paintLamp(int step, int lampState);
    void paintArrow(int step, int lampState);
    void appendLog(const QString &text);
    bool validPage(int pageIndex) const { return pageIndex >= 0 && pageIndex < m_config.pages.size(); }

    S_FSMConfig m_config;
    QList<QLabel *> m_lamps;
    QList<QLabel *> m_arrows;
    int m_current = -1;
    const QString m_theme = QStringLiteral("Light");
    QTimer *m_timer = nullptr;
    bool m_blink = false;
};
