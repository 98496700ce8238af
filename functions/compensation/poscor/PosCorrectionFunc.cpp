/*
 * Builds one window with two independent halves and connects their buttons to the drive. The
 * gantry half looks up nine register cells, binds them to selectors and number boxes through a
 * RegisterForm, and moves their values with ParamDldDelegate. The table half leaves the data to
 * PosCorModel, and its slots add the file dialogs, the guard before a write and the result
 * messages. Both halves use the link that the model supplies, so the model has to exist before the
 * gantry half is set up. The form object exists only if all nine cells were found.
 */
#include "functions/compensation/poscor/PosCorrectionFunc.h"

#include "platform/files/GuardedFile.h"

#include "app/api/Dialogs.h"
#include "app/api/IApplication.h"
#include "app/api/Theme.h"
#include "device/model/DeviceModel.h"
#include "device/widgets/RegisterForm.h"
#include "devicelib/download/RunningTransfer.h"
#include "devicelib/nodes/CommuNode.h"
#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/registers/RegisterCell.h"
#include "devicelib/registers/ServoModel.h"
#include "functions/compensation/poscor/PosCorModel.h"
#include "functions/parameters/transfer/ParamDldDelegate.h"

#include <QAction>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Limit in milliseconds for the waiting gantry reads: the one in configRead and the one that fills
// in missing registers before an apply.
constexpr int kPosCorGantryWaitMs = 5000;
// Where the debug lines of the two set-up routines say they come from.
const char *const kRangeWhere = "PosCorrectionFunc::init_longmen::<lambda_5>::operator ()";
const char *const kOptionWhere = "PosCorrectionFunc::init_longmen::<lambda_4>::operator ()";
// The field of Pn6C1 that the second selector shows and sets ("Pn6C1.1", bits 4-7).
constexpr int kSyncFieldStart = 4;

// A signed limit as the database holds it: the raw word of the register (two's complement,
// read with FunLoadInt) or, as our sample files write it, already a negative number.
qint64 signedLimit(qint64 stored, uint bits, bool *ok)
{
    // A stored value of zero or more is taken as the raw word: with 16 bits, 65436 (0xFF9C) stands
    // for -100. A negative one is returned as it is and only checked against the width: 16 bits
    // accept -32768 but not -32769. The 64-bit case is decided before the shift, because 1 << 63
    // does not fit a qint64 and every qint64 fits that width anyway. The caller must look at ok
    // before using the result.
    if (stored >= 0)
        return FunLoadInt(quint64(stored), bits, ok);
    *ok = bits >= 2 && bits <= 64 && (bits == 64 || stored >= -(qint64(1) << (bits - 1)));
    return stored;
}

QFrame *line(QWidget *parent)
{
    auto *l = new QFrame(parent);
    l->setFrameShape(QFrame::HLine);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

QToolButton *toolButton(QWidget *parent, const char *name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// The order matters: setupForm creates the widgets that the other steps use, init_poscomp creates
// the model, and init_longmen asks that model for the link. setTheme comes last, so its style
// sheet replaces the one that updateIcons put on the table buttons.
PosCorrectionFunc::PosCorrectionFunc(int deviceIndex, QObject *app) : ZKTW::IFunction(deviceIndex, app)
{
    setupForm();
    init_poscomp();
    init_longmen();
    setTheme(currentTheme());
}

// The model goes first because it works on the table and the length box, which belong to the
// window and die with it. The window has no parent, so nothing else here deletes it.
PosCorrectionFunc::~PosCorrectionFunc()
{
    delete m_model;
    delete m_window;
}

// Creates widgets and layouts only; no action, register or model is attached yet. Apart from the
// window, which has no parent, the widgets get a parent inside it, so deleting the window frees
// them too.
void PosCorrectionFunc::setupForm()
{
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("PosCorrectionFunc"));
    m_window->setWindowTitle(QStringLiteral("MainWindow"));
    m_window->resize(1068, 1003);
    QFont font = m_window->font();
    font.setPointSize(11);
    m_window->setFont(font);
    auto *central = new QWidget(m_window);
    auto *grid = new QGridLayout(central);

    // Right: the compensation table.
    groupBox_posComp = new QGroupBox(tr("位置补偿表编辑"), central);
    groupBox_posComp->setObjectName(QStringLiteral("groupBox_posComp"));
    auto *right = new QVBoxLayout(groupBox_posComp);
    auto *tools = new QHBoxLayout;
    toolButton_poscomp_0 = toolButton(groupBox_posComp, "toolButton_poscomp_0");
    toolButton_poscomp_1 = toolButton(groupBox_posComp, "toolButton_poscomp_1");
    toolButton_poscomp_2 = toolButton(groupBox_posComp, "toolButton_poscomp_2");
    toolButton_poscomp_3 = toolButton(groupBox_posComp, "toolButton_poscomp_3");
    for (QToolButton *b : {toolButton_poscomp_0, toolButton_poscomp_1, toolButton_poscomp_2, toolButton_poscomp_3})
        tools->addWidget(b);
    tools->addStretch();
    right->addLayout(tools);
    right->addWidget(line(groupBox_posComp));
    auto *lengthRow = new QHBoxLayout;
    toolButton_clear = toolButton(groupBox_posComp, "toolButton_clear");
    lengthRow->addWidget(toolButton_clear);
    lengthRow->addWidget(new QLabel(tr("表长度设置："), groupBox_posComp));
    spinBox = new QSpinBox(groupBox_posComp);
    spinBox->setObjectName(QStringLiteral("spinBox"));
    spinBox->setMinimumSize(200, 30);
    lengthRow->addWidget(spinBox);
    lengthRow->addStretch();
    right->addLayout(lengthRow);
    tableWidget = new QTableWidget(groupBox_posComp);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    right->addWidget(tableWidget);

    // Left: the gantry parameters.
    groupBox_longmen = new QGroupBox(tr("龙门参数配置 （带[*]的参数修改后，需要重启生效）"), central);
    groupBox_longmen->setObjectName(QStringLiteral("groupBox_longmen"));
    auto *left = new QVBoxLayout(groupBox_longmen);
    auto *gantryTools = new QHBoxLayout;
    toolButton_lm_read = toolButton(groupBox_longmen, "toolButton_lm_read");
    toolButton_lm_write = toolButton(groupBox_longmen, "toolButton_lm_write");
    gantryTools->addWidget(toolButton_lm_read);
    gantryTools->addWidget(toolButton_lm_write);
    gantryTools->addStretch();
    left->addLayout(gantryTools);
    left->addWidget(line(groupBox_longmen));
    groupBox = new QGroupBox(tr("参数"), groupBox_longmen);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *params = new QGridLayout(groupBox);
    // The three helpers reach groupBox through this, so they may run only after it has been
    // assigned above.
    auto combo = [this](const char *name) {
        auto *c = new QComboBox(groupBox);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    auto spin = [this](const char *name) {
        auto *s = new QSpinBox(groupBox);
        s->setObjectName(QString::fromLatin1(name));
        return s;
    };
    // The bracket text is a placeholder that bindSpinBox replaces with the real range and unit. It
    // stays if the register is absent or its limits cannot be read.
    auto unit = [this](const char *name) {
        auto *u = new QLabel(QStringLiteral("[a     b]"), groupBox);
        u->setObjectName(QString::fromLatin1(name));
        return u;
    };
    comboBox_6c0 = combo("comboBox_6c0");
    comboBox_6c1_0 = combo("comboBox_6c1_0");
    comboBox_6c1_1 = combo("comboBox_6c1_1");
    spinBox_6c2 = spin("spinBox_6c2");
    spinBox_6c3 = spin("spinBox_6c3");
    spinBox_6c4 = spin("spinBox_6c4");
    spinBox_6c7 = spin("spinBox_6c7");
    spinBox_6c8 = spin("spinBox_6c8");
    spinBox_6c9 = spin("spinBox_6c9");
    spinBox_6cb = spin("spinBox_6cb");
    label_unit_6c2 = unit("label_unit_6c2");
    label_unit_6c3 = unit("label_unit_6c3");
    label_unit_6c4 = unit("label_unit_6c4");
    label_unit_6c7 = unit("label_unit_6c7");
    label_unit_6c8 = unit("label_unit_6c8");
    label_unit_6c9 = unit("label_unit_6c9");
    label_unit_6cb = unit("label_unit_6cb");
    // One entry per grid row, from top to bottom. The selectors have no unit label, so their third
    // column stays empty. Pn6C1 takes two rows because two of its bit fields are edited
    // separately.
    const struct
    {
        QString text;
        QWidget *editor;
        QLabel *unit;
    } rows[] = {
        {tr("Pn6C0：龙门功能开关"), comboBox_6c0, nullptr},
        {tr("Pn6C1.0 位置补偿表功能"), comboBox_6c1_0, nullptr},
        {tr("Pn6C1.1 同步补偿功能"), comboBox_6c1_1, nullptr},
        {tr("Pn6C2：龙门协调停止模式"), spinBox_6c2, label_unit_6c2},
        {tr("Pn6C3：龙门轴间位置偏差过大警告值"), spinBox_6c3, label_unit_6c3},
        {tr("Pn6C4：龙门轴间位置偏差过大警报值"), spinBox_6c4, label_unit_6c4},
        {tr("Pn6C7：龙门同步位置环比例增益"), spinBox_6c7, label_unit_6c7},
        {tr("Pn6C8：龙门同步位置环积分时间"), spinBox_6c8, label_unit_6c8},
        {tr("Pn6C9:  龙门同步速度限幅"), spinBox_6c9, label_unit_6c9},
        {tr("Pn6CB: 龙门协调停止完成速度阈值"), spinBox_6cb, label_unit_6cb},
    };
    int r = 0;
    for (const auto &row : rows) {
        params->addWidget(new QLabel(row.text, groupBox), r, 0);
        params->addWidget(row.editor, r, 1);
        if (row.unit)
            params->addWidget(row.unit, r, 2);
        ++r;
    }
    left->addWidget(groupBox);
    left->addItem(new QSpacerItem(20, 523, QSizePolicy::Minimum, QSizePolicy::Expanding));

    grid->addWidget(groupBox_longmen, 0, 0);
    grid->addWidget(groupBox_posComp, 0, 1);
    m_window->setCentralWidget(central);
    m_window->setStatusBar(new QStatusBar(m_window));
}

void PosCorrectionFunc::init_poscomp()
{
    // Each entry holds the address of the action member, so the loop below can create the action
    // and store it in the right field. The button and slot in the same entry are then joined to
    // it.
    const struct
    {
        QAction **action;
        QString text;
        QToolButton *button;
        QString iconKey;
        void (PosCorrectionFunc::*slot)();
    } actions[] = {
        {&m_readTable, tr("从伺服读取配置"), toolButton_poscomp_0, QStringLiteral("ParameterList/upload"),
         &PosCorrectionFunc::slot_ReadConfig},
        {&m_writeTable, tr("写入配置"), toolButton_poscomp_1, QStringLiteral("PosCor/Write"),
         &PosCorrectionFunc::slot_SetConfigEEPROM},
        {&m_saveTable, tr("配置保存为文件"), toolButton_poscomp_2, QStringLiteral("Trace/SaveOscProject"),
         &PosCorrectionFunc::slot_SaveAsFile},
        {&m_loadTable, tr("载入配置文件"), toolButton_poscomp_3, QStringLiteral("Trace/OpenFile"),
         &PosCorrectionFunc::slot_LoadFromFile},
        {&m_clearTable, tr("表格清零"), toolButton_clear, QString(), &PosCorrectionFunc::slot_clearTable},
    };
    for (const auto &a : actions) {
        *a.action = new QAction(a.text, this);
        a.button->setDefaultAction(*a.action);
        // Only buttons with an icon key enter m_iconButtons, which updateIcons walks. The clear
        // button has none and stays a plain text button.
        if (!a.iconKey.isEmpty()) {
            a.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            m_iconButtons.insert(a.iconKey, a.button);
        }
        connect(*a.action, &QAction::triggered, this, a.slot);
    }
    // The table gets its 127 rows and two columns before it is handed to the model, which mirrors
    // its positions and values into them.
    tableWidget->setRowCount(S_PosCorTable::RowCount);
    tableWidget->setColumnCount(2);
    tableWidget->setColumnWidth(0, 150);
    tableWidget->setColumnWidth(1, 150);
    tableWidget->setHorizontalHeaderLabels({tr("补偿位置"), tr("补偿值")});
    tableWidget->setAlternatingRowColors(true);
    // The 0 is the axis; the gantry cells in init_longmen are looked up for axis 0 as well.
    m_model = new PosCorModel(m_deviceIndex, m_app, 0, tableWidget, spinBox);
    // Must follow the creation of the model, since updateIcons ends with a call on it.
    updateIcons();
}

// Without an application object the icons are left out, but the style sheet is still set and the
// table still gets its colours.
void PosCorrectionFunc::updateIcons()
{
    ZKapi::IApplication *a = application();
    const QString sheet = themeButtonStyleSheet(currentTheme(), QStringLiteral("QToolButton"), 12, 0);
    for (auto it = m_iconButtons.cbegin(); it != m_iconButtons.cend(); ++it) {
        if (a)
            it.value()->setIcon(a->icon(it.key()));
        it.value()->setStyleSheet(sheet);
    }
    m_model->applyColors();
}

// Covers the two gantry buttons and the four table buttons with icons, not the clear button. The
// theme comes in as a parameter, while updateIcons asks for the current one itself.
void PosCorrectionFunc::setTheme(const QString &theme)
{
    const QString sheet = themeButtonStyleSheet(theme, QStringLiteral("QToolButton"), 12, 5);
    for (QToolButton *b : {toolButton_lm_read, toolButton_lm_write, toolButton_poscomp_0, toolButton_poscomp_1,
                           toolButton_poscomp_2, toolButton_poscomp_3})
        b->setStyleSheet(sheet);
}

// Works in two stages: all cells are looked up first, and only a complete set is bound and
// connected. On an incomplete set m_gantry stays null, which the code that uses it has to reckon
// with.
void PosCorrectionFunc::init_longmen()
{
    DeviceModel *dm = getDeviceModel();
    ServoModel *servo = dm ? dm->servoModel.data() : nullptr;
    // Without a device model or servo model each lookup gives null, so that case ends in the same
    // disabled page as a drive that lacks a register.
    auto cellAt = [servo](uint index) {
        return servo ? servo->getRegisterCell(0, RegArea_Pn, index) : nullptr;
    };
    m_6c0 = cellAt(0x6C0);
    m_6c1 = cellAt(0x6C1);
    const std::pair<uint, QSpinBox *> spins[] = {{0x6C2, spinBox_6c2}, {0x6C3, spinBox_6c3}, {0x6C4, spinBox_6c4},
                                                 {0x6C7, spinBox_6c7}, {0x6C8, spinBox_6c8}, {0x6C9, spinBox_6c9},
                                                 {0x6CB, spinBox_6cb}};
    // Must keep the order of spins above: the binding loop pairs box and label by index, so a
    // swapped entry would show one register's range beside another's box.
    QLabel *const units[] = {label_unit_6c2, label_unit_6c3, label_unit_6c4, label_unit_6c7,
                             label_unit_6c8, label_unit_6c9, label_unit_6cb};
    bool complete = m_6c0 && m_6c1;
    // Null cells are appended too at this point; the incomplete branch removes them before it
    // returns.
    m_cells << m_6c0 << m_6c1;
    for (const auto &s : spins) {
        RegisterCell *c = cellAt(s.first);
        m_cells << c;
        m_spinCells.append({c, s.second});
        complete = complete && c;
    }
    // Created before the completeness check, so the two buttons have their text even on a disabled
    // page. Their slots are connected only at the end, once the form exists.
    m_readGantry = new QAction(tr("读取配置"), this);
    m_applyGantry = new QAction(tr("生效配置"), this);
    toolButton_lm_read->setDefaultAction(m_readGantry);
    toolButton_lm_write->setDefaultAction(m_applyGantry);
    if (!complete) {
        // The cells that were found stay in the list, so configRead can still read them although
        // the page is disabled.
        m_cells.removeAll(nullptr);
        groupBox_longmen->setEnabled(false);
        return;
    }
    m_gantry = new RegisterForm(this);
    // Both Pn6C1 selectors work on the same cell, one on bits 0-3 and the other on bits 4-7. A
    // word of 0x21 therefore means option 1 in the first and option 2 in the second.
    fillOptions(m_6c0, comboBox_6c0, 0);
    fillOptions(m_6c1, comboBox_6c1_0, 0);
    fillOptions(m_6c1, comboBox_6c1_1, kSyncFieldStart);
    m_gantry->bind(comboBox_6c0, m_6c0, QStringLiteral("Pn6C0"), 0, 4);
    m_gantry->bind(comboBox_6c1_0, m_6c1, QStringLiteral("Pn6C1.0"), 0, 4);
    m_gantry->bind(comboBox_6c1_1, m_6c1, QStringLiteral("Pn6C1.1"), kSyncFieldStart, 4);
    for (int i = 0; i < m_spinCells.size(); ++i)
        bindSpinBox(m_spinCells.at(i).first, m_spinCells.at(i).second, units[i]);
    connect(m_readGantry, &QAction::triggered, this, &PosCorrectionFunc::slot_readConfig);
    connect(m_applyGantry, &QAction::triggered, this, &PosCorrectionFunc::slot_writeConfig);
    // The page shows the drive's values: read when the window opens and when the link comes up.
    m_gantry->follow(m_model->commuNode().data());
}

// Takes the range of the box from the register definition, shows it in the label and binds the box
// to the cell. Each early return leaves the box unbound, with its label still showing the
// placeholder, and writes the reason to the debug output. Needs m_gantry, so init_longmen calls it
// only after creating the form.
void PosCorrectionFunc::bindSpinBox(RegisterCell *cell, QSpinBox *box, QLabel *unit)
{
    if (!cell || !box || !unit) {
        qDebug() << kRangeWhere << "Error : "
                 << (!cell ? "pRegCell == nullptr" : !box ? "spinbox == nullptr" : "unit == nullptr");
        return;
    }
    const S_RegDef &def = cell->regDef();
    // DataLength is multiplied by 8 to give bits, so a length of 2 means a 16-bit register.
    const uint bits = uint(def.DataLength()) * 8;
    int lower = 0, upper = 0;
    // Signed limits can be stored in two ways and go through signedLimit; unsigned ones are taken
    // directly as 32-bit values.
    if (def.WithSign()) {
        bool okLow = false, okHigh = false;
        const qint64 lo = signedLimit(def.LowerLimit, bits, &okLow);
        const qint64 hi = signedLimit(def.UpperLimit, bits, &okHigh);
        // If either limit fails, neither is applied: the range, the label and the binding are all
        // set after this point.
        if (!okLow || !okHigh) {
            qDebug() << kRangeWhere << "Error : "
                     << (!okLow ? "FunLoadInt LowerLimit failed!" : "FunLoadInt UpperLimit failed!");
            return;
        }
        lower = int(lo);
        upper = int(hi);
    } else {
        lower = int(quint32(def.LowerLimit));
        upper = int(quint32(def.UpperLimit));
    }
    box->setRange(lower, upper);
    unit->setText(QStringLiteral("[%1 , %2](%3)").arg(lower).arg(upper).arg(def.Unit));
    // Builds the field name from the register number in upper-case hex, so 0x6C2 gives "Pn6C2",
    // the same form as the names given to the selectors.
    m_gantry->bind(box, cell, QStringLiteral("Pn%1").arg(QString::number(cell->regDef().RegNumber, 16).toUpper()));
}

// Fills a selector with the named options of the 4-bit field that begins at bit start.
void PosCorrectionFunc::fillOptions(RegisterCell *cell, QComboBox *combo, int start)
{
    if (!cell || !combo) {
        qDebug() << kOptionWhere << "Error : " << (!cell ? "pRegCell == nullptr" : "combox == nullptr");
        return;
    }
    combo->clear();
    const QMap<S_BitOptionKey, S_BitOption> &fields = cell->regDef().BitOptionList;
    const auto it = fields.constFind(S_BitOptionKey(4, quint32(start)));
    // A definition without such a field leaves the selector empty, since the old entries are
    // already cleared.
    if (it == fields.constEnd())
        return;
    // The option's value travels as item data, because the position in the list need not equal it:
    // with options 0 and 2, the second entry has index 1 but data 2.
    for (auto v = it->ValueList.cbegin(); v != it->ValueList.cend(); ++v)
        combo->addItem(v.value().getName(), int(v.key()));
}

S_FuncInfo PosCorrectionFunc::info()
{
    return g_FuncInfoMap.value(FuncName_PosCor);
}

QPointer<QWidget> PosCorrectionFunc::widget()
{
    // The caller gets a guarded pointer that turns null once the window is deleted; ownership
    // stays here.
    return m_window;
}

// Reacts to this one option only and refreshes the button styles and the table colours; other
// options are ignored.
void PosCorrectionFunc::applyOption(QString option)
{
    if (option == QLatin1String("option/app")) {
        setTheme(currentTheme());
        m_model->restyle();
    }
}

bool PosCorrectionFunc::readConfigBlock()
{
    // Runs the callable from configRead at once, so the immediate and the deferred read follow the
    // same rules.
    return configRead()();
}

std::function<bool()> PosCorrectionFunc::configRead() const
{
    // Captures the link and a copy of the cell list instead of this, so a later call does not
    // touch this object. The link is a guarded pointer: if the node has gone by then, the read
    // returns false, as it does for an empty cell list.
    return [node = m_model->commuNode(), cells = m_cells] {
        return node && !cells.isEmpty()
               && node->ReadRegCellListBlock(cells, false, CommuIF::DFPriority_Normal, kPosCorGantryWaitMs);
    };
}

// Handles the gantry registers; slot_ReadConfig, which differs only in one capital letter, handles
// the compensation table.
void PosCorrectionFunc::slot_readConfig()
{
    // Constructing the object is the whole request, as no further call is made on it. The form is
    // refreshed afterwards, so that it can show what the transfer brought into the cells.
    ParamDldDelegate transfer(m_window, m_model->commuNode(), m_cells);
    // The user asked for the drive's settings: what it gave replaces any entry.
    if (m_gantry)
        m_gantry->showDriveValues();
}

// Reads what is missing, collects the words, writes them, then reports to the form what arrived.
// It is connected only when the form was created, so it uses m_gantry without a check.
void PosCorrectionFunc::slot_writeConfig()
{
    // Registers not yet read are read first; a field still without a value stops the apply,
    // so nothing the drive holds is replaced by a placeholder.
    m_gantry->readMissing(kPosCorGantryWaitMs);
    QStringList missing;
    const QList<QPair<RegisterCell *, uint32_t>> pairs = m_gantry->words(&missing);
    // An empty list of words is refused as well, even if no field was reported missing, so no
    // transfer starts with nothing to write.
    if (!missing.isEmpty() || pairs.isEmpty()) {
        ZKapi::Dialogs::critical(m_window, tr("错误"), RegisterForm::refusalText(missing));
        return;
    }
    ParamDldDelegate transfer(m_window, m_model->commuNode(), pairs);
    // The registers the drive took hold the written words now.
    QList<QPair<RegisterCell *, uint32_t>> taken;
    // A register counts as taken only if its state is 4 and its value equals the word sent: if 5
    // was sent and the cell holds 3, it is left out. After a partly failed transfer the form
    // therefore hears only about the registers that match.
    for (const auto &p : pairs)
        if (p.first->getRegState(0) == 4 && p.first->getRegValue(0) == p.second)
            taken << p;
    m_gantry->wordsWritten(taken);
}

// Reads the compensation table through the model and waits for it; the gantry registers are not
// involved.
void PosCorrectionFunc::slot_ReadConfig()
{
    const bool ok = m_model->readConfig();
    ZKapi::Dialogs::information(m_window, QString(), ok ? tr("读取成功") : tr("读取失败!"));
}

void PosCorrectionFunc::slot_SetConfigEEPROM()
{
    // A table nobody read, loaded or cleared holds placeholders, not the user's choice.
    if (m_model->colorState() == PosCorModel::Untouched) {
        // Stops before the model is asked to write, so the drive keeps its table.
        ZKapi::Dialogs::critical(m_window, tr("错误"), tr("补偿表未从驱动器读取或从文件载入，未写入！"));
        return;
    }
    // A reminder with a single OK button. It comes before the write because the length is part of
    // the table that is sent.
    ZKapi::Dialogs::warning(m_window, QString(), tr("请确认表长度"), QMessageBox::Ok);
    const bool ok = m_model->writeConfig();
    ZKapi::Dialogs::information(m_window, QString(), ok ? tr("写入成功") : writeFailure(tr("写入失败!")));
}

void PosCorrectionFunc::slot_SaveAsFile()
{
    // A file name in the desktop folder (or home), not "Desktop.zkposcor" beside it.
    const QString start = ZKapi::Dialogs::startPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                                    QStringLiteral("PosCorrection.zkposcor"));
    const QString name = ZKapi::Dialogs::getSaveFileName(m_window, tr("导出位置补偿配置文件"), start,
                                                         tr("ZEVOPn参数文件 (*.zkposcor)"));
    // An empty name means the dialog was cancelled, so the slot ends without a message.
    if (name.isEmpty())
        return;
    // The failure text is built from the last failure that GuardedFile recorded, so no other file
    // work should come between the save and that message.
    if (m_model->saveAsFile(name))
        ZKapi::Dialogs::information(m_window, QString(), tr("保存成功"));
    else
        ZKapi::Dialogs::warning(m_window, QString(), GuardedFile::failureText(tr("保存失败!"), GuardedFile::lastFailure()));
}

void PosCorrectionFunc::slot_LoadFromFile()
{
    // No file name is passed here, unlike in the save dialog, because the user picks an existing
    // file.
    const QString start = ZKapi::Dialogs::startPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    const QString name = ZKapi::Dialogs::getOpenFileName(m_window, tr("导入位置补偿配置文件"), start,
                                                         tr("ZEVOPn参数文件 (*.zkposcor)"));
    if (name.isEmpty())
        return;
    // A file that is not exactly 1028 bytes long (4 + 2 * (4 + 4 * 127)) does not fit the table
    // and ends in the failure message.
    if (m_model->loadFromFile(name))
        ZKapi::Dialogs::information(m_window, QString(), tr("载入成功"));
    else
        ZKapi::Dialogs::warning(m_window, QString(), tr("载入失败!"));
}

// Clearing counts as a choice by the user, which is why the guard in slot_SetConfigEEPROM names it
// beside reading and loading.
void PosCorrectionFunc::slot_clearTable()
{
    m_model->clearTable();
}
