/*
 * Shows the oscilloscope's display, zoom and frequency settings in a form and writes them back
 * when the apply button is pressed. The constructor builds the widgets, fills the combo boxes and
 * then loads the values; setupUI copies the model's settings into the form and setupSetting copies
 * the form into the model. Nothing reaches the model while the user edits, so closing the dialog
 * in any other way drops the changes. A new setting needs its line in both directions.
 */
#include "oscilloscope/windows/TraceFuncSetting.h"

#include "oscilloscope/model/OscilloscopeModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSpacerItem>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Looks texts up in the translation context "TraceChSetDock" instead of this class's own, so the
// form's texts must be listed there in the translation files.
QString channelDockText(const char *text)
{
    return QCoreApplication::translate("TraceChSetDock", text);
}

// These helpers create widgets without a parent; the layout they are added to gives them one, and
// with it an owner.
QSpinBox *spin(const char *name, int low, int high)
{
    auto *s = new QSpinBox;
    s->setObjectName(QLatin1String(name));
    s->setRange(low, high);
    return s;
}

QCheckBox *check(const char *name, const char *text)
{
    auto *c = new QCheckBox(channelDockText(text));
    c->setObjectName(QLatin1String(name));
    return c;
}

QComboBox *combo(const char *name)
{
    auto *c = new QComboBox;
    c->setObjectName(QLatin1String(name));
    return c;
}

// Selects by stored data, not by position. findData gives -1 for an unknown value, which leaves
// the box without a selection, and setupSetting then reads it back as 0.
void selectData(QComboBox *box, int data)
{
    box->setCurrentIndex(box->findData(data));
}

} // namespace

TraceFuncSetting::TraceFuncSetting(OscilloscopeModel *model, QWidget *parent) : QDialog(parent), m_model(model)
{
    // The order matters: the form's pointers are null before this call, and setupUI at the end can
    // select only items that were already added.
    buildForm();
    setWindowTitle(tr("示波器配置窗口"));
    // The data works as two bits: 1 is the time domain, 2 the frequency domain, and 3 = 1 + 2
    // both.
    m_axisType->addItem(tr("时域"), 1);
    m_axisType->addItem(tr("频域"), 2);
    m_axisType->addItem(tr("时域+频域"), 3);
    m_coordMode->addItem(tr("单坐标系 单位独立Y轴"), 0);
    m_coordMode->addItem(tr("单坐标系 通道独立Y轴"), 1);
    m_coordMode->addItem(tr("平铺坐标系"), 2);
    m_coordMode->addItem(tr("自定义分组"), 3);
    m_coordMode->addItem(tr("单位分组"), 4);
    m_tipMode->addItem(tr("全部曲线"), 0);
    m_tipMode->addItem(tr("当前曲线"), 1);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        setupSetting();
        close();
    });
    setupUI();
}

void TraceFuncSetting::buildForm()
{
    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("TraceChSetDock"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_form);
    resize(374, 729);
    auto *grid = new QGridLayout(m_form);

    auto *show = new QGroupBox(channelDockText("显示"));
    auto *g = new QGridLayout(show);
    m_refresh = spin("spinBox_reflashTime", 50, 1000);
    m_savePoint = spin("spinBox_savePoint", 10000, 999999999);
    // The user cannot edit this field, yet setupSetting still writes its value back, limited to
    // the range above.
    m_savePoint->setEnabled(false);
    m_timeWindow = spin("spinBox_timeWindow", 0, 20);
    m_axisType = combo("comboBox_axistype_mode");
    m_coordMode = combo("comboBox_coordmode");
    m_tipMode = combo("comboBox_tipmode");
    // Labels and fields are paired by position, and the loop's bound of 6 must match both lists.
    // The check boxes take grid rows 6 to 8, so a seventh pair would also have to move them.
    const char *labels[] = {"界面刷新时间(ms)", "最大存储数据点", "时域默认窗口(s)", "坐标族模式：", "坐标系模式：",
                            "点位信息显示模式："};
    QWidget *fields[] = {m_refresh, m_savePoint, m_timeWindow, m_axisType, m_coordMode, m_tipMode};
    for (int r = 0; r < 6; ++r) {
        g->addWidget(new QLabel(channelDockText(labels[r])), r, 0);
        g->addWidget(fields[r], r, 1);
    }
    m_timeMulti = check("checkBox_isITimeMultiValueAxis", "时域多值轴模式");
    m_freqMulti = check("checkBox_FreqMultiCoord", "频域多坐标系模式");
    m_legend = check("checkBox_isLegendVisable", "是否显示曲线图例");
    g->addWidget(m_timeMulti, 6, 0, 1, 2);
    g->addWidget(m_freqMulti, 7, 0, 1, 2);
    g->addWidget(m_legend, 8, 0, 1, 2);
    grid->addWidget(show, 0, 0, 1, 2);

    auto *zoom = new QGroupBox(channelDockText("坐标缩放"));
    auto *z = new QGridLayout(zoom);
    m_zoomMode = combo("comboBox_zoomMode");
    m_zoomMode->setMinimumHeight(30);
    // These items carry no data: the index itself is the stored mode, 0 manual and 1 automatic, so
    // their order must stay.
    m_zoomMode->addItem(channelDockText("手动"));
    m_zoomMode->addItem(channelDockText("自动"));
    m_autoZoom = spin("spinBox_autoZoomTime", 1, 5);
    m_stopZoom = check("checkBox_stopZoom", "停止时自动缩放");
    m_zoomY = spin("spinBox_zoomScopeY", 50, 100);
    m_zoomX = spin("spinBox_zoomScopeX", 50, 100);
    z->addWidget(new QLabel(channelDockText("坐标缩放模式")), 0, 0);
    z->addWidget(m_zoomMode, 0, 1, 1, 2);
    z->addWidget(new QLabel(channelDockText("自动缩放间隔(秒)")), 1, 0);
    z->addWidget(m_autoZoom, 1, 1, 1, 2);
    z->addWidget(m_stopZoom, 2, 0, 1, 3);
    z->addWidget(new QLabel(channelDockText("Y轴数据显示范围(%)")), 3, 0, 1, 2);
    z->addWidget(m_zoomY, 3, 2);
    z->addWidget(new QLabel(channelDockText("X轴数据显示范围(%)")), 4, 0, 1, 2);
    z->addWidget(m_zoomX, 4, 2);
    grid->addWidget(zoom, 1, 0, 1, 2);

    auto *freq = new QGroupBox(channelDockText("频域分析"));
    auto *f = new QGridLayout(freq);
    m_isLog = check("checkBox_isLog", "isLog");
    m_fftWindow = spin("spinBox_fftWindow", 256, 16384);
    f->addWidget(m_isLog, 0, 0, 1, 2);
    f->addWidget(new QLabel(channelDockText("实时分析窗口(最新数据点)")), 1, 0);
    f->addWidget(m_fftWindow, 1, 1);
    grid->addWidget(freq, 2, 0, 1, 2);

    grid->addItem(new QSpacerItem(310, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 0);
    m_apply = new QPushButton(channelDockText("生效(回车)"));
    m_apply->setObjectName(QStringLiteral("pushButton_effect"));
    m_apply->setMinimumSize(100, 30);
    m_apply->setShortcut(QKeySequence(Qt::Key_Return));
    grid->addWidget(m_apply, 3, 1);
}

// Spin boxes limit what they are given: a refresh time of 20 ms shows as 50. Whole seconds are
// shown, so an autoZoomMs of 2500 becomes 2 and applying the form stores 2000.
void TraceFuncSetting::setupUI()
{
    const S_OscSetting s = m_model->getTraceSetting();
    m_refresh->setValue(s.refreshMs);
    m_savePoint->setValue(s.maxPoints);
    m_timeWindow->setValue(int(s.timeWindowS));
    m_autoZoom->setValue(s.autoZoomMs / 1000);
    m_zoomY->setValue(s.zoomScopeY);
    m_zoomX->setValue(s.zoomScopeX);
    m_fftWindow->setValue(s.fftWindow);
    selectData(m_axisType, s.domainMode);
    selectData(m_coordMode, s.coordMode);
    selectData(m_tipMode, s.tipMode);
    // A mode outside the list clears the selection instead of showing a wrong entry.
    m_zoomMode->setCurrentIndex(s.zoomMode >= 0 && s.zoomMode < m_zoomMode->count() ? s.zoomMode : -1);
    m_timeMulti->setChecked(s.timeMultiValueAxis);
    m_freqMulti->setChecked(s.freqMultiCoord);
    m_legend->setChecked(s.legendVisible);
    m_stopZoom->setChecked(s.stopZoom);
    m_isLog->setChecked(s.isLog);
}

void TraceFuncSetting::setupSetting()
{
    // Starts from the model's current settings, so members without a field in this form keep their
    // values.
    S_OscSetting s = m_model->getTraceSetting();
    s.refreshMs = m_refresh->value();
    s.maxPoints = m_savePoint->value();
    s.timeWindowS = double(m_timeWindow->value());
    // An item-less combo gives no data: the value 0.
    s.domainMode = m_axisType->currentData().toInt();
    // Derived from the domain choice and not a field of its own: 2 and 3 have this bit set, 1
    // gives 0.
    s.freqOn = s.domainMode & 2;
    s.coordMode = m_coordMode->currentData().toInt();
    s.timeMultiValueAxis = m_timeMulti->isChecked();
    s.freqMultiCoord = m_freqMulti->isChecked();
    s.legendVisible = m_legend->isChecked();
    s.zoomMode = m_zoomMode->currentIndex();
    s.autoZoomMs = 1000 * m_autoZoom->value();
    s.stopZoom = m_stopZoom->isChecked();
    s.zoomScopeX = m_zoomX->value();
    s.zoomScopeY = m_zoomY->value();
    s.isLog = m_isLog->isChecked();
    s.fftWindow = m_fftWindow->value();
    s.tipMode = m_tipMode->currentData().toInt();
    m_model->setTraceSetting(s);
}

// Acts only when the dialog goes from inactive to active, and then activates the window its parent
// belongs to. Without m_wasActive, each further activation event while it is active would do so
// again.
void TraceFuncSetting::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow() && !m_wasActive && parentWidget())
        parentWidget()->window()->activateWindow();
    // Recorded on each activation change, also on losing focus, so that the next activation counts
    // as new.
    m_wasActive = isActiveWindow();
}
