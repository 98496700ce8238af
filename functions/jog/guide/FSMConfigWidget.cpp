/*
 * Shows a guided procedure and moves through it. The constructor builds the form and the timer,
 * then loads a demonstration; setConfig() fills the view and setCurrentState() makes a step
 * current, swaps its page in, keeps its lamp colour in the step and starts the timer. On a tick
 * slot_show() blinks the current lamp and its arrow and counts towards the next advance of the
 * walk, which goes through setCurrentState() again. Reaching the last step stops the timer, which
 * ends both the blinking and the walk in that view.
 */
#include "functions/jog/guide/FSMConfigWidget.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

// The static library's arrows need an explicit start.
static void initArrowImages()
{
    // The macro declares an external function, so it has to expand in a function outside any
    // namespace or the link fails.
    Q_INIT_RESOURCE(FSMImages);
}

namespace {

constexpr int kBlinkMs = 500;
constexpr int kFirstAdvanceCall = 10;
constexpr int kCallAfterAdvance = 2;

// The demonstration walk runs on counters common to all views.
int g_demoCalls = 1;
int g_demoStep = 0;

} // namespace

FSMConfigWidget::FSMConfigWidget(QWidget *parent) : QWidget(parent)
{
    initArrowImages();
    setupForm();
    splitter->setSizes({200, 800});
    // loadDemo() starts the timer through setCurrentState(), so both the form and the timer must
    // exist before it runs.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &FSMConfigWidget::slot_show);
    loadDemo();
}

FSMConfigWidget::~FSMConfigWidget()
{
    m_timer->stop();
    m_timer->disconnect(this);
    // A demonstration page has no parent until it is first shown, so the list has to delete it. A
    // page already shown leaves its parent when deleted and isn't deleted twice.
    qDeleteAll(m_config.pages);
    m_config.pages.clear();
}

void FSMConfigWidget::setupForm()
{
    setObjectName(QStringLiteral("FSMConfigWidget"));
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout_5 = new QVBoxLayout(this);
    splitter_2 = new QSplitter(Qt::Vertical, this);
    splitter_2->setObjectName(QStringLiteral("splitter_2"));
    splitter = new QSplitter(Qt::Horizontal, splitter_2);
    splitter->setObjectName(QStringLiteral("splitter"));

    // A splitter places its children in the order they are created, so the lamps must come before
    // the pages to stand on the left.
    widget = new QWidget(splitter);
    widget->setObjectName(QStringLiteral("widget"));
    // The lamps keep their light colours in every application theme, so their captions stay dark.
    widget->setStyleSheet(QStringLiteral("QLabel{color:#19232D;}"));
    auto *horizontalLayout_2 = new QHBoxLayout(widget);
    // This spacer and the one right of the pages take up the spare width, which keeps lamps and
    // page close to the splitter handle.
    horizontalLayout_2->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout_2 = new QVBoxLayout;
    horizontalLayout_2->addLayout(verticalLayout_2);

    widget_2 = new QWidget(splitter);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    auto *horizontalLayout = new QHBoxLayout(widget_2);
    verticalLayout = new QVBoxLayout;
    horizontalLayout->addLayout(verticalLayout);
    horizontalLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    textBrowser = new QTextBrowser(splitter_2);
    textBrowser->setObjectName(QStringLiteral("textBrowser"));
    verticalLayout_5->addWidget(splitter_2);
}

void FSMConfigWidget::loadDemo()
{
    S_FSMConfig demo;
    for (int i = 1; i <= 6; ++i) {
        auto *button = new QPushButton(QStringLiteral("button%1").arg(i));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        button->setFixedSize(150, 50);
        demo.pages << button;
    }
    const int lampStates[] = {0, 1, 2, 3, 4, 0};
    // For i = 2 this gives the step bt3 with the text QPushButton2, page index 2 (button3) and
    // lamp code 2, yellow. The first step has no page.
    for (int i = 0; i < 6; ++i) {
        S_FSMStep step;
        step.name = QStringLiteral("bt%1").arg(i + 1);
        step.text = i == 0 ? QStringLiteral("QPushButton") : QStringLiteral("QPushButton%1").arg(i);
        step.pageIndex = i == 0 ? -1 : i;
        step.lampState = lampStates[i];
        demo.steps << step;
    }
    setConfig(demo);
    // Replaces the first step's code 0 with 3, so it blinks between green and grey.
    setCurrentState(0, 3);
}

// Leaves m_current as it is, so the caller must reset it before the steps are used again.
void FSMConfigWidget::clear()
{
    qDeleteAll(m_lamps);
    m_lamps.clear();
    qDeleteAll(m_arrows);
    m_arrows.clear();
    qDeleteAll(m_config.pages);
    m_config.pages.clear();
    m_config.steps.clear();
}

// The new pages must be other widgets than those held now, because clear() deletes the old ones
// first.
void FSMConfigWidget::setConfig(S_FSMConfig config)
{
    clear();
    // A current step of the old procedure means nothing in the new one.
    m_current = -1;
    m_config = config;
    const QColor shadow = m_theme == QLatin1String("Dark") ? QColor(50, 50, 50) : QColor(170, 170, 170);
    for (int i = 0; i < m_config.steps.size(); ++i) {
        const S_FSMStep &step = m_config.steps.at(i);
        auto *lamp = new QLabel(step.name, widget);
        lamp->setAlignment(Qt::AlignCenter);
        lamp->setMinimumSize(150, 50);
        auto *effect = new QGraphicsDropShadowEffect(lamp);
        effect->setOffset(5, 5);
        effect->setBlurRadius(8);
        effect->setColor(shadow);
        lamp->setGraphicsEffect(effect);
        lamp->setStyleSheet(lampStyleSheet(stateColor(step.lampState, m_theme)));
        verticalLayout_2->addWidget(lamp);
        m_lamps << lamp;
        // An arrow has the index of the step above it, so six steps get arrows 0 to 4.
        if (i + 1 < m_config.steps.size()) {
            auto *arrow = new QLabel(widget);
            arrow->setAlignment(Qt::AlignCenter);
            arrow->setMinimumSize(150, 40);
            arrow->setPixmap(QPixmap(stateImage(step.lampState, m_theme)));
            verticalLayout_2->addWidget(arrow);
            m_arrows << arrow;
        }
    }
}

void FSMConfigWidget::setCurrentState(int index, int lampState)
{
    if (index < 0 || index >= m_config.steps.size())
        return;
    if (m_current >= 0) {
        const int old = m_config.steps.at(m_current).pageIndex;
        if (validPage(old)) {
            QWidget *page = m_config.pages.at(old);
            // Taking a page out of the layout neither hides it nor deletes it. It stays in the
            // page list for a later return.
            verticalLayout->removeWidget(page);
            page->hide();
        }
    }
    S_FSMStep &step = m_config.steps[index];
    if (validPage(step.pageIndex)) {
        QWidget *page = m_config.pages.at(step.pageIndex);
        verticalLayout->addWidget(page);
        page->show();
    }
    step.lampState = lampState;
    appendLog(QStringLiteral("%1: %2 %3").arg(step.name, step.text, QStringLiteral("FSMConfigWidget::setCurrentState")));
    // Repainting all steps gives the previous lamp its own colour back if the blink had just
    // turned it grey.
    refresh();
    // A procedure with a single step ends here at once and doesn't blink.
    if (index == m_config.steps.size() - 1) {
        m_current = -1;
        m_timer->stop();
    } else {
        m_current = index;
        m_timer->start(kBlinkMs);
    }
}

void FSMConfigWidget::slot_show()
{
    if (m_current >= 0 && m_current < m_config.steps.size()) {
        m_blink = !m_blink;
        // Grey is only painted, never stored, so the next tick can find the step's own colour
        // again.
        const int shown = m_blink ? 0 : m_config.steps.at(m_current).lampState;
        paintLamp(m_current, shown);
        paintArrow(m_current, shown);
    }

    if (g_demoCalls != kFirstAdvanceCall) {
        ++g_demoCalls;
        return;
    }
    const int count = m_config.steps.size();
    if (g_demoStep < count)
        setCurrentState(g_demoStep, m_config.steps.at(g_demoStep).lampState);
    else
        g_demoStep = 0;
    // With no steps count is 0 and the text stays empty, so at() isn't called out of range.
    const QString text = g_demoStep < count ? m_config.steps.at(g_demoStep).text : QString();
    appendLog(QStringLiteral("%1: %2 %3 %4")
                  .arg(QString::number(g_demoStep), text, QString::number(count),
                       QStringLiteral("FSMConfigWidget::slot_show")));
    ++g_demoStep;
    g_demoCalls = kCallAfterAdvance;
}

void FSMConfigWidget::refresh()
{
    for (int i = 0; i < m_config.steps.size(); ++i) {
        paintLamp(i, m_config.steps.at(i).lampState);
        paintArrow(i, m_config.steps.at(i).lampState);
    }
}

void FSMConfigWidget::paintLamp(int step, int lampState)
{
    if (QLabel *lamp = m_lamps.value(step))
        lamp->setStyleSheet(lampStyleSheet(stateColor(lampState, m_theme)));
}

// The arrow below a step takes that step's colour.
void FSMConfigWidget::paintArrow(int step, int lampState)
{
    // The last step has no arrow. value() returns null past the end of the list, so callers
    // needn't check.
    if (QLabel *arrow = m_arrows.value(step))
        arrow->setPixmap(QPixmap(stateImage(lampState, m_theme)));
}

void FSMConfigWidget::appendLog(const QString &text)
{
    // A separate cursor leaves the user's selection in the browser alone.
    QTextCursor cursor(textBrowser->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n") + text);
}

QColor FSMConfigWidget::stateColor(int lampState, QString theme)
{
    // Any theme name other than Light and Dark takes the third column.
    const int column = theme == QLatin1String("Light") ? 0 : theme == QLatin1String("Dark") ? 1 : 2;
    static const QColor table[5][3] = {
        {QColor(180, 180, 180), QColor(100, 100, 100), QColor(196, 196, 196)},
        {QColor(92, 167, 205), QColor(45, 82, 100), QColor(115, 208, 255)},
        {QColor(205, 205, 84), QColor(100, 100, 41), QColor(255, 255, 105)},
        {QColor(117, 205, 138), QColor(57, 100, 67), QColor(188, 217, 123)},
        {QColor(205, 126, 125), QColor(100, 61, 61), QColor(255, 158, 155)},
    };
    // Codes outside 1 to 4 fall back to grey: 3 under Light gives (117, 205, 138), 7 gives (180,
    // 180, 180).
    const int row = lampState >= 1 && lampState <= 4 ? lampState : 0;
    return table[row][column];
}

QString FSMConfigWidget::stateImage(int lampState, QString theme)
{
    static const char *const names[] = {"gray", "blue", "yellow", "green", "red"};
    // Must follow the same rule as stateColor(), or lamp and arrow would differ. Code 3 under
    // Light gives :/FSMImages/light/green_light.png.
    const int row = lampState >= 1 && lampState <= 4 ? lampState : 0;
    const QString path = theme == QLatin1String("Light")  ? QStringLiteral(":/FSMImages/light/%1_light.png")
                         : theme == QLatin1String("Dark") ? QStringLiteral(":/FSMImages/dark/%1_dark.png")
                                                          : QStringLiteral(":/FSMImages/normal/%1.png");
    return tr(qPrintable(path.arg(QLatin1String(names[row]))));
}

QString FSMConfigWidget::lampStyleSheet(QColor color)
{
    return QStringLiteral("QLabel{background-color:%1; border:none;border-radius: 4px;}").arg(color.name());
}

int FSMConfigWidget::demoCalls()
{
    return g_demoCalls;
}

int FSMConfigWidget::demoStep()
{
    return g_demoStep;
}

// Affects all views: the next advance shows step 0, ten ticks from now.
void FSMConfigWidget::resetDemoStepper()
{
    g_demoCalls = 1;
    g_demoStep = 0;
}
