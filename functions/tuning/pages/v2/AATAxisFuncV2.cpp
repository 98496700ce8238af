/*
 * Runs the second-generation auto-tuning page of one axis on a message bus instead of polling. The
 * init topic fills the setting editors with choices, ranges and the drive's values, and the
 * monitor topic refreshes the state and gain texts. The start and stop buttons send a service
 * request, whose answer returns through a queued call to onResponse(). Both topic callbacks hold a
 * plain pointer to the page, so the destructor has to unregister them under the names used to
 * register them.
 */
#include "functions/tuning/pages/v2/AATAxisFuncV2.h"

#include "app/api/Theme.h"
#include "device/widgets/FormFields.h"

#include "devicelib/records/DriveTaskTable.h"
#include "tasks/tuning/v2/AATTaskV2.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace V2 {

namespace {

// The form's texts are looked up in the context "AAT_Func_v2"; a translation filed under another
// context would not be found. The state and error texts further down use QObject instead.
QString formText(const char *text)
{
    return QCoreApplication::translate("AAT_Func_v2", text);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// Clears the box and fills it with (text, data) items.
void refill(QComboBox *box, const QList<QPair<QString, int>> &items)
{
    // Clearing first also drops the current choice, which is why onInit() fills in the drive's
    // values after all refills.
    box->clear();
    for (const auto &item : items)
        box->addItem(item.first, item.second);
}

// Builds a list whose first item, with data 0, means keeping the drive's present value, followed
// by the levels 1 to count. With count 5 there are six items, with data 0 to 5. The data, not the
// position or text, is meant to reach the request.
QList<QPair<QString, int>> levels(const char *keep, int count)
{
    QList<QPair<QString, int>> items{{formText(keep), 0}};
    for (int level = 1; level <= count; ++level)
        items.append({formText("级别 %1").arg(level), level});
    return items;
}


} // namespace

// The int parameter hides the method of the same name, hence this->task() in the initialisers. The
// two callback names contain the axis number, so pages of different axes register under different
// names.
AATAxisFunc::AATAxisFunc(uint8_t axis, ZKTW::IFunction *owner, int task)
    : TuningPageBase(axis, owner, task)
    , m_taskId(task)
    , m_aat(qobject_cast<AATTask *>(this->task()))
    , m_initName("AATAxisFunc" + std::to_string(axis))
    , m_monitorName("AATAxisFunc_stop" + std::to_string(axis))
{
    // Has to come first: the lines below use the widgets, and a topic callback writes into them.
    buildForm();
    // The hub shows one row less for the task that takes its motion from the host.
    const bool distance = task == Task_AdvTuningNoHost;
    // The three parts of the distance row are hidden together for the other task. The editor still
    // exists, is still filled by onInit() and is still read by startRequest().
    m_distanceLabel->setVisible(distance);
    m_distance->setVisible(distance);
    m_distanceUnit->setVisible(distance);

    if (m_aat) {
        m_aat->console()->start();
        // Each topic may be null and is checked on its own, so the page can work with one of them.
        // The destructor makes the same checks.
        const S_AATHandles h = m_aat->handles(axis);
        if (h.initTopic)
            h.initTopic->registerCallback(
                m_initName, [this](const QMsgSchedule::TopicContext &c, std::shared_ptr<const Topic_AAT_Init> m) {
                    // A delivery without a message is dropped here, so onInit() can take its data
                    // by reference.
                    if (m)
                        onInit(c, *m);
                });
        if (h.monitorTopic)
            h.monitorTopic->registerCallback(
                m_monitorName,
                [this](const QMsgSchedule::TopicContext &c, std::shared_ptr<const Topic_AAT_Monitor> m) {
                    if (m)
                        onMonitor(c, *m);
                });
    }
    // The check for missing settings must precede startRequest(), which puts 0 in place of a
    // setting that has no value.
    connect(m_begin, &QPushButton::clicked, this, [this] {
        const QStringList missing = m_fields->missing();
        if (!missing.isEmpty()) {
            critical(formText("错误"), FormFields::refusalText(missing));
            return;
        }
        request(startRequest());
    });
    // Stopping skips the check of the settings, so an incomplete form cannot hold it back. Only
    // the command is set.
    connect(m_stop, &QPushButton::clicked, this, [this] {
        Srv_AAT_Set stop;
        stop.command = 0;
        request(stop);
    });
    // Leaves the task through the task object, not through the service that starts and stops the
    // tuning.
    connect(m_exit, &QPushButton::clicked, this, [this] {
        if (BaseTaskObj *t = this->task())
            t->stopTask(this->axis);
    });
}

AATAxisFunc::~AATAxisFunc()
{
    if (!m_aat)
        return;
    // The handles are fetched again, not kept from the constructor. Unregistering is needed
    // because the callbacks would otherwise still refer to the destroyed page.
    const S_AATHandles h = m_aat->handles(axis);
    if (h.initTopic)
        h.initTopic->unregisterCallback(m_initName);
    if (h.monitorTopic)
        h.monitorTopic->unregisterCallback(m_monitorName);
}

// Called once, by the constructor. The choice boxes are created empty, and the spin boxes keep
// Qt's default range, until onInit() receives the drive's data.
void AATAxisFunc::buildForm()
{
    m_widget = new QWidget;
    QWidget *w = m_widget;
    w->setObjectName(QStringLiteral("AAT_Func_v2"));
    w->setWindowTitle(formText("Form"));
    w->resize(731, 840);
    // The same font is used below to compute the height of the two text areas. With a line spacing
    // of 18 pixels, the gain area is fixed at 18 * 6 + 40 = 148 and the state area gets at least
    // 18 * 4 + 24 = 96.
    QFont font = w->font();
    font.setPointSize(11);
    w->setFont(font);
    auto *grid = new QGridLayout(w);

    auto *console = new QGroupBox(formText("操作台"), w);
    console->setObjectName(QStringLiteral("groupBox_2"));
    auto *consoleLayout = new QVBoxLayout(console);
    auto *settings = new QGridLayout;
    // The helper names the editor and makes the console box its parent, which then deletes it.
    auto combo = [console](const char *name) {
        auto *box = new QComboBox(console);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    auto spin = [console](const char *name) {
        auto *box = new QSpinBox(console);
        box->setObjectName(QLatin1String(name));
        return box;
    };
    m_inertia = combo("comboBox_inertia");
    m_mode = combo("comboBox_mode");
    m_mechanism = combo("comboBox_machanism");
    m_gainSave = spin("spinBox_AdatGain");
    m_distance = spin("spinBox_AdatMovepUnit");
    m_gain = combo("comboBox_gain");
    m_inertiaLevel = combo("comboBox_Inertia");
    m_coin = combo("comboBox_coin");
    m_gainSaveUnit = makeLabel(console, "label_unit_AdatGain", formText("[unit]"));
    m_distanceUnit = makeLabel(console, "label_unit_AdatMovepUnit", formText("[unit]"));
    m_distanceLabel = makeLabel(console, "label_AdatMovepUnit", formText("移动距离设定"));
    settings->addWidget(makeLabel(console, "label", formText("调谐方式")), 0, 0);
    settings->addWidget(m_inertia, 0, 1);
    settings->addWidget(makeLabel(console, "label_2", formText("单参数调谐模式选择")), 1, 0);
    settings->addWidget(m_mode, 1, 1);
    settings->addWidget(makeLabel(console, "label_3", formText("调谐机械结构")), 2, 0);
    settings->addWidget(m_mechanism, 2, 1);
    settings->addWidget(makeLabel(console, "label_7", formText("增益保存百分比")), 3, 0);
    settings->addWidget(m_gainSave, 3, 1);
    settings->addWidget(m_gainSaveUnit, 3, 2);
    settings->addWidget(m_distanceLabel, 4, 0);
    settings->addWidget(m_distance, 4, 1);
    settings->addWidget(m_distanceUnit, 4, 2);
    settings->addWidget(makeLabel(console, "label_4", formText("调谐初始增益等级")), 5, 0);
    settings->addWidget(m_gain, 5, 1);
    settings->addWidget(makeLabel(console, "label_8", formText("一般使用默认即可")), 5, 2);
    settings->addWidget(makeLabel(console, "label_5", formText("调谐初始惯量水平")), 6, 0);
    settings->addWidget(m_inertiaLevel, 6, 1);
    settings->addWidget(makeLabel(console, "label_9", formText("一般使用默认即可")), 6, 2);
    settings->addWidget(makeLabel(console, "label_6", formText("调谐初始定位精度")), 7, 0);
    settings->addWidget(m_coin, 7, 1);
    settings->addWidget(makeLabel(console, "label_10", formText("一般使用默认即可")), 7, 2);
    settings->setColumnStretch(1, 1);
    consoleLayout->addLayout(settings);
    // The settings the start writes: the drive's values as read at the task's start (a value
    // outside an editor's range or choices shown as it is, marked) or the user's choices.
    m_fields = new FormFields(this);
    // All eight settings that startRequest() reads are entered here. The texts repeat the row
    // labels, so that a refusal can name the row. A new setting needs an entry here, a fill in
    // onInit() and a line in startRequest().
    m_fields->add(m_inertia, formText("调谐方式"));
    m_fields->add(m_mode, formText("单参数调谐模式选择"));
    m_fields->add(m_mechanism, formText("调谐机械结构"));
    m_fields->add(m_gainSave, formText("增益保存百分比"));
    m_fields->add(m_distance, formText("移动距离设定"));
    m_fields->add(m_gain, formText("调谐初始增益等级"));
    m_fields->add(m_inertiaLevel, formText("调谐初始惯量水平"));
    m_fields->add(m_coin, formText("调谐初始定位精度"));
    auto *buttons = new QHBoxLayout;
    m_begin = new QPushButton(formText("任务启动"), console);
    m_begin->setObjectName(QStringLiteral("pushButton_begin"));
    m_begin->setMinimumSize(35, 50);
    m_stop = new QPushButton(formText("任务停止"), console);
    m_stop->setObjectName(QStringLiteral("pushButton_stop"));
    m_stop->setMinimumHeight(50);
    buttons->addWidget(m_begin);
    buttons->addWidget(m_stop);
    consoleLayout->addLayout(buttons);
    grid->addWidget(console, 0, 0, 1, 2);

    auto *gains = new QGroupBox(formText("增益状态"), w);
    gains->setObjectName(QStringLiteral("groupBox_3"));
    auto *gainsLayout = new QVBoxLayout(gains);
    m_paramBrowser = new QTextBrowser(gains);
    m_paramBrowser->setObjectName(QStringLiteral("textBrowser_param"));
    // Room for the five gain lines without a scroll bar.
    m_paramBrowser->setFixedHeight(QFontMetrics(font).lineSpacing() * 6 + 40);
    gainsLayout->addWidget(m_paramBrowser);
    grid->addWidget(gains, 1, 0, 1, 2);

    auto *state = new QGroupBox(formText("调谐状态"), w);
    state->setObjectName(QStringLiteral("groupBox"));
    auto *stateLayout = new QVBoxLayout(state);
    m_stateBrowser = new QTextBrowser(state);
    m_stateBrowser->setObjectName(QStringLiteral("textBrowser_state"));
    // Takes the room that is left, at least its two lines; the settings above keep theirs.
    m_stateBrowser->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_stateBrowser->setMinimumHeight(QFontMetrics(font).lineSpacing() * 4 + 24);
    stateLayout->addWidget(m_stateBrowser, 1);
    QLabel *hint = makeLabel(state, "label_11",
                             formText("提示：Pn141模型跟踪控制增益相较于Pn100速度环增益过大时，可调小调谐初始定位精度级别值"));
    m_hint = hint;
    // Possible only from here on, since it uses the state browser's document as well as the hint.
    restyleTexts();
    hint->setWordWrap(true);
    stateLayout->addWidget(hint);
    grid->addWidget(state, 2, 0, 1, 2);
    // Spare height goes to the state box; the rows of the settings and gains do not stretch.
    grid->setRowStretch(2, 1);

    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 0);
    m_exit = new QPushButton(formText("退出任务"), w);
    m_exit->setObjectName(QStringLiteral("pushButton_exit"));
    m_exit->setMinimumSize(144, 40);
    grid->addWidget(m_exit, 3, 1);
}

// The stage is the index into the table, so the order of the texts is fixed by the stage numbers.
// The table covers 0 to 16: stage 15 gives the text for saved results, while 17 is shown as the
// bare number "17". QT_TRANSLATE_NOOP only marks the texts for extraction; they are translated at
// each call, in the language then in use.
QString AATAxisFunc::tuningStateText(int state)
{
    static const char *const texts[] = {
        QT_TRANSLATE_NOOP("QObject", "等待启动 / 等待电机运行停止"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：伺服等待使能"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：伺服已使能就绪"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：转动惯量比识别"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：转动惯量比识别完成"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：正常振动水平负载扭矩检测"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：速度环回路增益搜索"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：位置环回路增益设定"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：位置环回路增益搜索"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：模型跟踪控制调整"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：陷波滤波器自动设定"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：MFC(刚体+机台模型)设定"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：增益调整完成"),
        QT_TRANSLATE_NOOP("QObject", "调谐运行中：初始类参数配置"),
        QT_TRANSLATE_NOOP("QObject", "调谐已结束：过程发生错误"),
        QT_TRANSLATE_NOOP("QObject", "调谐已结束：增益结果保存完成"),
        QT_TRANSLATE_NOOP("QObject", "调谐已结束：过程发生中止"),
    };
    // The upper bound is computed from the array, so an added text is covered without changing a
    // count.
    if (state < 0 || state >= int(sizeof(texts) / sizeof(texts[0])))
        return QString::number(state);
    return QObject::tr(texts[state]);
}

// Uses a map because the codes are negative and have gaps. The values are untranslated source
// texts, as the static map is built only once while the translation is made at each call.
QString AATAxisFunc::tuningErrorText(int code)
{
    static const QMap<int, const char *> texts = {
        {-1, QT_TRANSLATE_NOOP("QObject", "运行状态异常")},
        {-2, QT_TRANSLATE_NOOP("QObject", "免调整功能有效时,未执行转动惯量推定")},
        {-3, QT_TRANSLATE_NOOP("QObject", "超过10s未检出定位完成信号[COIN]")},
        {-4, QT_TRANSLATE_NOOP("QObject", "速度环回路增益到达下限")},
        {-5, QT_TRANSLATE_NOOP("QObject", "位置环回路增益到达下限")},
        {-6, QT_TRANSLATE_NOOP("QObject", "模型环回路增益到达下限")},
        {-7, QT_TRANSLATE_NOOP("QObject", "转动惯量自推定的动作已开始,但并未执行推定处理")},
        {-8, QT_TRANSLATE_NOOP("QObject", "转动惯量自推定的推定结果偏差过大,重试10次后偏差仍未减小")},
        {-9, QT_TRANSLATE_NOOP("QObject", "转动惯量自推定的过程中检出了低频振动")},
        {-10, QT_TRANSLATE_NOOP("QObject", "达到了转矩限制值")},
        {-11, QT_TRANSLATE_NOOP("QObject", "转动惯量自推定过程中,外部输入了(/P-CON)使得速度环控制方式变更为P控制")},
        {-15, QT_TRANSLATE_NOOP("QObject", "调谐过程伺服发生报警或警告")},
        {-16, QT_TRANSLATE_NOOP("QObject", "调谐过程伺服主电未就绪")},
        {-17, QT_TRANSLATE_NOOP("QObject", "调谐过程伺服处于超程状态")},
        {-18, QT_TRANSLATE_NOOP("QObject", "调谐过程伺服未使能")},
        {-19, QT_TRANSLATE_NOOP("QObject", "调谐过程当前伺服生效增益非第1增益")},
        {-20, QT_TRANSLATE_NOOP("QObject", "调谐过程伺服处于STO状态")},
        {-21, QT_TRANSLATE_NOOP("QObject", "调谐前未进行过磁极检测")},
        {-22, QT_TRANSLATE_NOOP("QObject", "调谐过程超过最大时间限制")},
        {-23, QT_TRANSLATE_NOOP("QObject", "调谐完成后增益结果保存失败")},
        {-50, QT_TRANSLATE_NOOP("QObject", "调谐过程上位机下行指令超时")},
    };
    // Code 0 is no key, so the lookup gives null and the text for no error is used.
    const char *text = texts.value(code, nullptr);
    return QObject::tr(text ? text : "无错误");
}

// Collects the editors' settings for command 1, the start. It does not check them: the start
// button does so before calling.
Srv_AAT_Set AATAxisFunc::startRequest() const
{
    Srv_AAT_Set r;
    r.command = 1;
    // The drive's own value where nobody chose another.
    const auto value = [this](QWidget *editor) { return m_fields->value(editor).value_or(0); };
    r.inertiaEstimate = value(m_inertia);
    r.tuningMode = value(m_mode);
    r.mechanism = value(m_mechanism);
    // Only the low 16 bits of the distance are sent, as an unsigned number. A distance of -500
    // becomes 65036 (0xFE0C); onInit() makes the reverse conversion when it shows the drive's
    // value.
    r.moveDistance = std::uint32_t(std::uint16_t(value(m_distance)));
    r.gainLevel = int(value(m_gain));
    r.inertiaLevel = int(value(m_inertiaLevel));
    r.positioningLevel = int(value(m_coin));
    r.gainSavePercent = int(value(m_gainSave));
    return r;
}

void AATAxisFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app"))
        restyleTexts();
}

void AATAxisFunc::restyleTexts()
{
    // The red hint and the state's red or green, as the theme can show them.
    const QString theme = currentTheme();
    // The colour is worked out again for each theme, so this runs both while the form is built and
    // on "option/app".
    if (m_hint)
        m_hint->setStyleSheet(QStringLiteral("color: %1").arg(themeReadable(Qt::red, theme).name()));
    // The text already in the browser keeps its old format otherwise, since the format set in
    // onMonitor() applies only to text inserted after it.
    recolourText(m_stateBrowser->document(), theme);
}

// Nothing to do on the tick: the data of this page arrives through the topic callbacks.
void AATAxisFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}

// Rebuilds all choices and then sets the drive's values. The order is fixed: refill the lists,
// forget the former choices, then fill, because a value can only be selected in a list that
// already holds its item.
void AATAxisFunc::onInit(const QMsgSchedule::TopicContext &context, const Topic_AAT_Init &init)
{
    // Only a delivery in state 1 is used; any other leaves the form as it is.
    if (context.state.load() != 1)
        return;
    refill(m_inertia, {{formText("0:推定转动惯量"), 0}, {formText("1:不推定转动惯量"), 1}});
    refill(m_mode, {{formText("1:标准"), 1}, {formText("2:定位对应"), 2}, {formText("3:定位对应<注重超调>"), 3}});
    refill(m_mechanism,
           {{formText("1:低刚性结构"), 1}, {formText("2:刚性较高结构"), 2}, {formText("3:高刚性结构"), 3}});
    // The limits are taken as unsigned 16-bit magnitudes and used for both directions. With 100
    // and 5000 the label reads [-5000,-100]⋃[100,5000] followed by the unit.
    const uint max = std::uint16_t(init.rangeMax);
    const uint min = std::uint16_t(init.rangeMin);
    m_gainSaveUnit->setText(QStringLiteral("[1,100]"));
    m_distanceUnit->setText(QStringLiteral("[-%1,-%2]⋃[%3,%4](%5)").arg(max).arg(min).arg(min).arg(max).arg(init.unit));
    m_fields->setOwnRange(m_gainSave, 1, 100);
    // max is converted to int before the minus sign: negating the unsigned value would wrap to a
    // huge positive number.
    m_fields->setOwnRange(m_distance, -int(max), int(max));
    refill(m_gain, levels("以当前Pn100为准", 5));
    refill(m_inertiaLevel, {{formText("以当前Pn324为准"), 0}, {formText("低惯量"), 1}, {formText("中惯量"), 2},
                            {formText("高惯量"), 3}});
    // Nine levels here against five for the gain, each list with its extra item for data 0.
    refill(m_coin, levels("以当前Pn522为准", 9));
    // Refilled lists hold no choice of the user's (the items are new): the drive's values go in.
    for (QComboBox *box : {m_inertia, m_mode, m_mechanism, m_gain, m_inertiaLevel, m_coin})
        m_fields->forget(box, true);
    m_fields->fill(m_inertia, quint32(init.inertiaEstimate));
    m_fields->fill(m_mode, quint32(init.tuningMode));
    m_fields->fill(m_mechanism, quint32(init.mechanism));
    m_fields->fill(m_gain, quint32(init.gainLevel));
    m_fields->fill(m_inertiaLevel, quint32(init.inertiaLevel));
    m_fields->fill(m_coin, quint32(init.positioningLevel));
    m_fields->fill(m_gainSave, quint32(init.gainSavePercent));
    // The distance is passed twice: as the raw value, and as the signed number to show. The low 16
    // bits are read as signed, so 65036 is shown as -500.
    m_fields->fill(m_distance, quint32(init.moveDistance), std::int16_t(init.moveDistance & 0xFFFF));
}

// Each accepted message replaces the contents of both browsers, so they show the latest report and
// no history.
void AATAxisFunc::onMonitor(const QMsgSchedule::TopicContext &context, const Topic_AAT_Monitor &monitor)
{
    if (context.state.load() != 1)
        return;
    const QString state = QStringLiteral("状态:  %1 \n错误:  %2\n")
                              .arg(tuningStateText(monitor.stage), tuningErrorText(monitor.resultCode));
    // The sequence matters: clear the old text, set the colour, then insert. A format set after
    // the insertion would not colour this text. A negative result code gives red, zero or above
    // gives green.
    m_stateBrowser->clear();
    // Red or dark green as the theme can show them: dark green does not read on the dark theme.
    m_stateBrowser->setCurrentCharFormat(
        themeTextFormat(monitor.resultCode < 0 ? QColor(Qt::red) : QColor(Qt::darkGreen), currentTheme()));
    m_stateBrowser->insertPlainText(state);
    const QString params = QStringLiteral("Pn103转动惯量比 : %1\n").arg(std::uint32_t(monitor.inertiaRatio))
        + QStringLiteral("Pn100速度环增益 : %1\n").arg(std::uint32_t(monitor.speedLoopGain))
        + QStringLiteral("Pn101速度环积分时间参数 : %1\n").arg(std::uint32_t(monitor.speedIntegralTime))
        + QStringLiteral("Pn102位置环增益 : %1\n").arg(std::uint32_t(monitor.positionLoopGain))
        + QStringLiteral("Pn141模型跟踪控制增益 : %1\n").arg(std::uint32_t(monitor.modelFollowingGain));
    m_paramBrowser->setPlainText(params);
}

// Shared by the start and stop buttons. It returns without a message when there is no task or no
// service for the axis. The answer comes later, so the caller must not expect a result on return.
void AATAxisFunc::request(const Srv_AAT_Set &request)
{
    if (!m_aat)
        return;
    const S_AATHandles h = m_aat->handles(axis);
    if (!h.setService)
        return;
    // The page can be closed before the answer arrives. The guarded pointer is checked when the
    // answer comes and again when the queued call runs.
    QPointer<AATAxisFunc> self(this);
    h.setService->requestService(
        "AATAxisFunc" + std::to_string(axis), request,
        [self](std::shared_ptr<QMsgSchedule::ServiceContext> context, std::shared_ptr<const QString> text) {
            // Runs under the bus's service lock: the box opens after the delivery pass.
            const int state = context ? context->state.load() : 0;
            // The state and the shared text are captured by value, so the queued call does not
            // depend on the service context still existing.
            if (self)
                QMetaObject::invokeMethod(
                    self.data(), [self, state, text] { if (self) self->onResponse(state, text); },
                    Qt::QueuedConnection);
        },
        kRequestTimeoutMs);
}

// State -1 is shown as a timeout, whatever the text. State 2 shows the text of the answer if there
// is one. Everything else stays silent, including the 0 that request() passes when there was no
// context.
void AATAxisFunc::onResponse(int state, const std::shared_ptr<const QString> &text)
{
    if (state == -1)
        information(formText("错误"), QCoreApplication::translate("AAT_Func_v2", "指令超时!"));
    else if (state == 2 && text && !text->isEmpty())
        information(formText("错误"), *text);
}

} // namespace V2
