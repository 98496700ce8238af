/*
 * Builds the general options page, with tabs for general settings, display and shortcuts, and
 * moves values between its widgets and QSettings. load() fills the widgets and rebuilds the
 * shortcut table from the action manager; save() writes them back and hands the shortcuts over
 * through applyShortcuts. In between, edits, resets and imports change only m_keysModel, whose top
 * rows are contexts and whose child rows are actions. Text changed there by any of these reaches
 * shortcutsChanaged, which normalises it and marks departures from the default in bold. Export
 * writes what the table holds, saved or not.
 */
#include "app/options/AppOption.h"

#include "app/api/ActionInfo.h"
#include "app/api/Dialogs.h"
#include "app/api/IActionContext.h"
#include "app/api/IActionManager.h"
#include "app/api/IApplication.h"
#include "app/options/Shortcuts.h"
#include "app/api/Theme.h"
#include "app/core/Translations.h"

#include "platform/files/GuardedFile.h"
#include "platform/settings/IniGuard.h"
#include "platform/settings/IniSave.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPair>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Cell order of an action row; the header labels and the appendRow call in reloadShortcuts must
// follow it. A context row fills IdColumn alone.
enum Column { IdColumn = 0, LabelColumn, ShortcutColumn, NativeColumn, StandardColumn, ColumnCount };

// Bold marks a shortcut that differs from its default.
constexpr int kNormalWeight = 50;
constexpr int kBoldWeight = 75;

// The early return ends a loop: setFont makes the model emit itemChanged, which runs
// shortcutsChanaged, which calls this again. On that second pass the weight already matches and
// nothing more is emitted.
void setWeight(QStandardItem *item, int weight)
{
    QFont f = item->font();
    if (f.weight() == weight)
        return;
    f.setWeight(weight);
    item->setFont(f);
}

QComboBox *newComboBox(const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setMinimumHeight(30);
    return box;
}

QPushButton *newButton(const char *name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(80, 30);
    return button;
}

} // namespace

AppOption::AppOption(ZKapi::IApplication *app, QObject *parent)
    : ZKapi::OptionPage(app, QStringLiteral("option/app"), parent), m_keysModel(new QStandardItemModel(0, ColumnCount, this))
{
    // Must come first: the lines below use the widgets it creates.
    setupUi();
    fillLanguages();
    connect(m_customIconCheckBox, &QCheckBox::toggled, m_iconPathComboBox, &QComboBox::setEnabled);
    fillIconFolders();

    m_keysModel->setHorizontalHeaderLabels({tr("命令行"), tr("标签"), tr("快捷键"), tr("本机文本"), tr("规范")});
    m_keysTreeView->setModel(m_keysModel);
    m_keysTreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The native text is still kept up to date by shortcutsChanaged, although the column is not
    // shown.
    m_keysTreeView->setColumnHidden(NativeColumn, true);

    m_styleComboBox->addItem(tr("边栏样式"), QStringLiteral("sidebar"));
    m_styleComboBox->addItem(tr("拆分器样式"), QStringLiteral("splitter"));

    m_qssComboBox->addItems({QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("Normal")});
    // An empty theme name is shown as "Normal".
    const QString qss = appQssTheme();
    m_qssComboBox->setCurrentText(qss.isEmpty() ? QStringLiteral("Normal") : qss);

    connect(m_keysModel, &QStandardItemModel::itemChanged, this, &AppOption::shortcutsChanaged);
    // setupKeysTab keeps no pointers to its buttons, so they are found by object name. A name
    // changed in one place only makes findChild return null, and the button then does nothing.
    auto button = [this](const char *name) { return widget()->findChild<QPushButton *>(QLatin1String(name)); };
    connect(button("resetAllButton"), &QPushButton::clicked, this, &AppOption::resetAllShortcuts);
    connect(button("resetButton"), &QPushButton::clicked, this, &AppOption::resetShortcuts);
    connect(button("importButton"), &QPushButton::clicked, this, &AppOption::importShortcuts);
    connect(button("exportButton"), &QPushButton::clicked, this, &AppOption::exportShortcuts);
    connect(m_standardCheckBox, &QCheckBox::toggled, this, &AppOption::reloadShortcuts);
}

QString AppOption::name() const
{
    return tr("通用配置");
}

void AppOption::setupUi()
{
    widget()->setObjectName(QStringLiteral("AppOption"));
    widget()->resize(640, 435);
    widget()->setWindowTitle(tr("Form"));
    auto *layout = new QVBoxLayout(widget());
    m_tabWidget = new QTabWidget(widget());
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    m_tabWidget->addTab(setupGeneralTab(), tr("通用"));
    m_tabWidget->addTab(setupDisplayTab(), tr("显示"));
    m_tabWidget->addTab(setupKeysTab(), tr("按键"));
    // Indexes count from 0, so the page opens on the shortcut tab.
    m_tabWidget->setCurrentIndex(2);
    layout->addWidget(m_tabWidget);
}

QWidget *AppOption::setupGeneralTab()
{
    // Made without a parent; addTab in setupUi hands it to the tab widget, which then owns it. The
    // other two tabs work the same way.
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("tab"));
    auto *grid = new QGridLayout(tab);

    auto *groupBox = new QGroupBox(tr("交互 [*]"), tab);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *form = new QGridLayout(groupBox);
    auto *label = new QLabel(tr("语言:"), groupBox);
    label->setObjectName(QStringLiteral("label"));
    m_langComboBox = newComboBox("langComboBox", groupBox);
    auto *label_6 = new QLabel(tr("风格:"), groupBox);
    label_6->setObjectName(QStringLiteral("label_6"));
    m_styleComboBox = newComboBox("styleComboBox", groupBox);
    m_toolWindowShortcutsCheckBox = new QCheckBox(tr("使用工具栏窗口快捷键"), groupBox);
    m_toolWindowShortcutsCheckBox->setObjectName(QStringLiteral("toolWindowShortcutsCheckBox"));
    form->addWidget(label, 0, 0);
    form->addWidget(m_langComboBox, 0, 1);
    form->addWidget(label_6, 1, 0);
    form->addWidget(m_styleComboBox, 1, 1);
    form->addWidget(m_toolWindowShortcutsCheckBox, 2, 0, 1, 2);
    form->setColumnStretch(1, 1);
    grid->addWidget(groupBox, 0, 0, 1, 2);

    auto *groupBox_6 = new QGroupBox(tr("主题 [*]"), tab);
    groupBox_6->setObjectName(QStringLiteral("groupBox_6"));
    auto *themeRow = new QHBoxLayout(groupBox_6);
    auto *label_4 = new QLabel(tr("主题:"), groupBox_6);
    label_4->setObjectName(QStringLiteral("label_4"));
    m_qssComboBox = newComboBox("qssComboBox", groupBox_6);
    themeRow->addWidget(label_4);
    themeRow->addWidget(m_qssComboBox, 1);
    grid->addWidget(groupBox_6, 1, 0);

    auto *groupBox_11 = new QGroupBox(tr("图标 [*]"), tab);
    groupBox_11->setObjectName(QStringLiteral("groupBox_11"));
    groupBox_11->setCheckable(false);
    auto *iconRow = new QVBoxLayout(groupBox_11);
    m_customIconCheckBox = new QCheckBox(tr("加载外部图标库"), groupBox_11);
    m_customIconCheckBox->setObjectName(QStringLiteral("customIconCheckBox"));
    m_customIconCheckBox->setToolTip(tr("Fallback build-in icon library and app/qrc/default"));
    m_iconPathComboBox = newComboBox("iconPathComboBox", groupBox_11);
    iconRow->addWidget(m_customIconCheckBox);
    iconRow->addWidget(m_iconPathComboBox);
    grid->addWidget(groupBox_11, 1, 1);
    // The empty row 2 takes the spare height, which keeps the groups at the top.
    grid->setRowStretch(2, 1);
    return tab;
}

QWidget *AppOption::setupDisplayTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("tab_2"));
    auto *layout = new QVBoxLayout(tab);

    auto *groupBox_8 = new QGroupBox(tr("显示 [*]"), tab);
    groupBox_8->setObjectName(QStringLiteral("groupBox_8"));
    auto *checks = new QVBoxLayout(groupBox_8);
    m_splashVisibleCheckBox = new QCheckBox(tr("启动时显示启动屏幕"), groupBox_8);
    m_splashVisibleCheckBox->setObjectName(QStringLiteral("splashVisibleCheckBox"));
    m_welcomeVisibleCheckBox = new QCheckBox(tr("启动时显示欢迎页面"), groupBox_8);
    m_welcomeVisibleCheckBox->setObjectName(QStringLiteral("welcomeVisibleCheckBox"));
    checks->addWidget(m_splashVisibleCheckBox);
    checks->addWidget(m_welcomeVisibleCheckBox);
    layout->addWidget(groupBox_8);

    auto *groupBox_9 = new QGroupBox(tr("工具栏图标大小 [*]"), tab);
    groupBox_9->setObjectName(QStringLiteral("groupBox_9"));
    auto *radios = new QHBoxLayout(groupBox_9);
    m_buttonGroup = new QButtonGroup(tab);
    m_buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    m_buttonGroup->setExclusive(true);
    // One name per radio button: the array, the loop below and the loops and range check in load()
    // and save() all count on five.
    static const char *const kRadioNames[] = {"radioButton", "radioButton_2", "radioButton_3", "radioButton_4",
                                              "radioButton_5"};
    for (int i = 0; i < 5; ++i) {
        // Gives 16, 18, 20, 22 and 24 pixels. The button's id is i, and that index, not the pixel
        // size, is what the settings store: 2 stands for 20x20.
        const int px = 16 + 2 * i;
        auto *radio = new QRadioButton(QStringLiteral("%1x%1").arg(px), groupBox_9);
        radio->setObjectName(QLatin1String(kRadioNames[i]));
        m_buttonGroup->addButton(radio, i);
        radios->addWidget(radio);
    }
    radios->addStretch(1);
    layout->addWidget(groupBox_9);
    layout->addStretch(1);
    return tab;
}

QWidget *AppOption::setupKeysTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("tab_3"));
    auto *layout = new QVBoxLayout(tab);
    auto *label_5 = new QLabel(tr("格式: {Ctrl+B},{Ctrl+Shift+B},{Ctrl+K,Ctrl+U},{Ctrl+Shift+Z;Ctrl+Y}"), tab);
    label_5->setObjectName(QStringLiteral("label_5"));
    // The dialog's smallest width leaves the page less than the line needs.
    label_5->setWordWrap(true);
    layout->addWidget(label_5);
    m_keysTreeView = new QTreeView(tab);
    m_keysTreeView->setObjectName(QStringLiteral("keysTreeView"));
    layout->addWidget(m_keysTreeView, 1);

    auto *row = new QHBoxLayout();
    m_standardCheckBox = new QCheckBox(tr("隐藏标准命令"), tab);
    m_standardCheckBox->setObjectName(QStringLiteral("standardCheckBox"));
    row->addWidget(m_standardCheckBox);
    // The constructor looks these buttons up by the names given here.
    row->addWidget(newButton("resetButton", tr("重置"), tab));
    row->addWidget(newButton("resetAllButton", tr("全部重置"), tab));
    row->addStretch(1);
    row->addWidget(newButton("importButton", tr("导入"), tab));
    row->addWidget(newButton("exportButton", tr("导出"), tab));
    layout->addLayout(row);
    return tab;
}

void AppOption::fillLanguages()
{
    const QDir dir(app()->resourcePath() + QStringLiteral("/Translations"));
    if (!dir.exists())
        return;
    // For a file "app_zh_CN.ts" the base name is "app_zh_CN", the capture "_zh_CN", and mid(1)
    // cuts the leading underscore to give "zh_CN". A name without such a part is passed over.
    const QRegularExpression localePart(QStringLiteral("(_\\w{2}_\\w{2})"));
    QList<QPair<QString, QString>> pairs;
    for (const QString &entry :
         dir.entryList({QStringLiteral("*_*.ts")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString base = QFileInfo(entry).baseName();
        const QRegularExpressionMatch m = localePart.match(base);
        if (m.hasMatch())
            pairs.append(qMakePair(m.captured(1).mid(1), base));
    }
    // Sorted by locale code; a stable sort keeps files of one locale in the name order entryList
    // gave them.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const QPair<QString, QString> &a, const QPair<QString, QString> &b) {
                         return a.first < b.first;
                     });
    qDebug() << "AppOption::AppOption" << pairs;
    for (const auto &pair : qAsConst(pairs)) {
        const QLocale locale(pair.first);
        const QString text = QStringLiteral("%1 (%2)").arg(QLocale::languageToString(locale.language()), locale.name());
        // Several catalogues may share one locale, but it is listed once, for instance as "Chinese
        // (zh_CN)". The item's data holds the bare code, which load() searches for and save()
        // stores.
        if (m_langComboBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            m_langComboBox->addItem(text, pair.first);
    }
}

// Offers each subfolder of app/qrc by its name. If the folder is missing, entryList returns
// nothing and the box stays empty.
void AppOption::fillIconFolders()
{
    const QDir dir(app()->resourcePath() + QStringLiteral("/app/qrc"));
    for (const QString &folder : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        m_iconPathComboBox->addItem(folder);
}

// Without settings it returns at once, and the shortcut table is not filled either. A stored value
// that a combo box does not offer leaves that box at its current entry.
void AppOption::load()
{
    QSettings *s = app()->settings();
    if (!s)
        return;
    // The language that runs, not the system's: an Apply must not switch it unasked.
    const QString language = catalogLanguage(s->value(QStringLiteral("General/Language")).toString());
    const int index = m_langComboBox->findData(language, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_langComboBox->setCurrentIndex(index);
    const int style = m_styleComboBox->findData(
        s->value(QStringLiteral("App/WindowStyle"), QStringLiteral("sidebar")).toString(), Qt::UserRole,
        Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (style >= 0)
        m_styleComboBox->setCurrentIndex(style);
    const bool customIcon = s->value(QStringLiteral("App/CustomeIcon"), false).toBool();
    m_customIconCheckBox->setChecked(customIcon);
    // Set directly as well as through the toggled signal, which fires only on a change: a box that
    // is already unchecked emits nothing on setChecked(false), and the path box would stay
    // enabled.
    m_iconPathComboBox->setEnabled(customIcon);
    // MatchFixedString ignores case, so a stored "dark" selects "Dark".
    const int theme =
        m_qssComboBox->findText(s->value(QStringLiteral("App/Qss"), QStringLiteral("Normal")).toString(),
                                Qt::MatchFixedString);
    if (theme >= 0)
        m_qssComboBox->setCurrentIndex(theme);
    m_splashVisibleCheckBox->setChecked(s->value(QStringLiteral("App/SplashVisible"), false).toBool());
    m_welcomeVisibleCheckBox->setChecked(s->value(QStringLiteral("General/WelcomePageVisible"), false).toBool());
    const int iconSize = s->value(QStringLiteral("General/ToolBarIconSize"), 0).toInt();
    // button() returns null for an id it does not know, so a stored 7 must not get that far; the
    // current choice then stays. A value that is no number reads as 0, the 16x16 button.
    if (iconSize >= 0 && iconSize < 5)
        m_buttonGroup->button(iconSize)->setChecked(true);
    m_toolWindowShortcutsCheckBox->setChecked(s->value(QStringLiteral("App/ToolWindowShortcuts"), true).toBool());
    const int folder = m_iconPathComboBox->findText(
        s->value(QStringLiteral("App/CustomeIconPath"), QStringLiteral("default")).toString(), Qt::MatchFixedString);
    if (folder >= 0)
        m_iconPathComboBox->setCurrentIndex(folder);
    // Reads the shortcuts from the action manager, so table edits not yet saved are replaced.
    reloadShortcuts();
}

// The comparison is exact: "Light" and "Normal" pass through, and any other name, "light"
// included, is applied as "Dark".
void AppOption::applyStyleSheet(const QString &theme)
{
    const QString known = theme == QLatin1String("Light") || theme == QLatin1String("Normal") ? theme
                                                                                               : QStringLiteral("Dark");
    // The same readable sheet as at start-up; windows follow the applyOption that comes next.
    applyTheme(known, app()->dockManager());
}

void AppOption::save()
{
    QSettings *s = app()->settings();
    if (!s)
        return;
    if (m_langComboBox->currentIndex() >= 0) {
        const QString selected = m_langComboBox->currentData().toString();
        const QString stored = s->value(QStringLiteral("General/Language")).toString();
        // The stored value is compared after catalogLanguage, as in load(), so one that already
        // resolves to the selected language is left as it stands.
        if (catalogLanguage(stored) != selected)
            s->setValue(QStringLiteral("General/Language"), selected);
    }
    // Stores the item's data, "sidebar" or "splitter", and not the translated label, so the
    // setting does not depend on the interface language.
    if (m_styleComboBox->currentIndex() >= 0)
        s->setValue(QStringLiteral("App/WindowStyle"), m_styleComboBox->currentData());
    s->setValue(QStringLiteral("App/SplashVisible"), m_splashVisibleCheckBox->isChecked());
    s->setValue(QStringLiteral("General/WelcomePageVisible"), m_welcomeVisibleCheckBox->isChecked());
    s->setValue(QStringLiteral("App/ToolWindowShortcuts"), m_toolWindowShortcutsCheckBox->isChecked());
    for (int i = 0; i < 5; ++i) {
        if (m_buttonGroup->button(i)->isChecked()) {
            s->setValue(QStringLiteral("General/ToolBarIconSize"), i);
            break;
        }
    }
    const QString theme = m_qssComboBox->currentText();
    // The sheet is applied only when the name changes. With nothing stored the old value is empty,
    // so "Normal" counts as a change and is written and applied.
    if (theme != s->value(QStringLiteral("App/Qss")).toString()) {
        s->setValue(QStringLiteral("App/Qss"), theme);
        if (!theme.isEmpty())
            applyStyleSheet(theme);
    }
    s->setValue(QStringLiteral("App/CustomeIcon"), m_customIconCheckBox->isChecked());
    s->setValue(QStringLiteral("App/CustomeIconPath"), m_iconPathComboBox->currentText());
    // Up to here the shortcuts exist only in the table; this passes them to the action manager.
    applyShortcuts();
}

// ---- shortcut table

template <typename Fn>
void AppOption::forEachActionRow(Fn fn)
{
    // Calls fn with the context name, the id cell and the shortcut cell of each action row. Rows
    // left out by the check box are not in the model and are not visited. fn may change texts but
    // must not add or remove rows, as the walk goes by row number.
    for (int r = 0; r < m_keysModel->rowCount(); ++r) {
        QStandardItem *context = m_keysModel->item(r, IdColumn);
        if (!context)
            continue;
        for (int c = 0; c < context->rowCount(); ++c) {
            QStandardItem *id = context->child(c, IdColumn);
            QStandardItem *keys = context->child(c, ShortcutColumn);
            if (id && keys)
                fn(context->text(), id, keys);
        }
    }
}

// Looks through all contexts of that name and returns the first match, so when two owners share
// both name and id, the earlier one in the manager's list wins. Returns null when there is no
// manager or no such action; callers have to check.
ActionInfo *AppOption::actionInfo(const QString &contextName, const QString &id) const
{
    ZKapi::IActionManager *manager = app()->actionManager();
    if (!manager)
        return nullptr;
    for (ZKapi::IActionContext *context : manager->findActionContexts(contextName))
        if (ActionInfo *info = context->actionInfo(id))
            return info;
    return nullptr;
}

void AppOption::reloadShortcuts()
{
    // removeRows keeps the column headers, which clear() would drop. It runs before the manager
    // check, so without a manager the table ends up empty.
    m_keysModel->removeRows(0, m_keysModel->rowCount());
    ZKapi::IActionManager *manager = app()->actionManager();
    if (!manager)
        return;
    const bool hideStandard = m_standardCheckBox->isChecked();
    for (const QString &name : manager->actionContextNames()) {
        // Several owners may use one name ("App" is the application's and the action
        // manager's): the row lists the actions of all of them.
        const QList<ZKapi::IActionContext *> contexts = manager->findActionContexts(name);
        if (contexts.isEmpty())
            continue;
        QStringList ids;
        for (ZKapi::IActionContext *context : contexts)
            ids << context->actionKeys();
        // An id that two owners of the context share gets one row, filled from the owner
        // actionInfo finds first.
        ids.removeDuplicates();
        ids.sort();
        auto *contextItem = new QStandardItem(name);
        contextItem->setEditable(false);
        for (const QString &id : qAsConst(ids)) {
            ActionInfo *info = actionInfo(name, id);
            if (!info)
                continue;
            // A standard action is hidden only while it has its default. Once changed from, say,
            // Ctrl+C to Ctrl+Ins it stays visible, so that it can be seen and reset.
            if (hideStandard && info->standard && info->shortcuts == info->defaultShortcuts)
                continue;
            auto *idItem = new QStandardItem(id);
            idItem->setEditable(false);
            auto *labelItem = new QStandardItem(info->label);
            labelItem->setEditable(false);
            auto *keysItem = new QStandardItem(info->shortcuts);
            setWeight(keysItem, info->shortcuts == info->defaultShortcuts ? kNormalWeight : kBoldWeight);
            auto *nativeItem = new QStandardItem(nativeShortcutsText(info->shortcuts));
            nativeItem->setEditable(false);
            auto *standardItem = new QStandardItem;
            standardItem->setEditable(false);
            standardItem->setCheckable(true);
            // Disabled, so the check mark shows the flag but cannot be clicked.
            standardItem->setEnabled(false);
            standardItem->setCheckState(info->standard ? Qt::Checked : Qt::Unchecked);
            contextItem->appendRow({idItem, labelItem, keysItem, nativeItem, standardItem});
        }
        // The context joins the model after its rows are built: items without a model emit no
        // itemChanged, so filling the table does not run shortcutsChanaged. A context whose
        // actions are all hidden still gets its row.
        m_keysModel->appendRow(contextItem);
    }
    m_keysTreeView->expandAll();
}

void AppOption::shortcutsChanaged(QStandardItem *item)
{
    // Context rows have no parent and carry no shortcut. For action rows the item is taken to be
    // the shortcut cell, without a check of the column: reloadShortcuts makes the other cells
    // read-only.
    if (!item || !item->parent())
        return;
    QStandardItem *idItem = item->parent()->child(item->row(), IdColumn);
    if (!idItem)
        return;
    ActionInfo *info = actionInfo(item->parent()->text(), idItem->text());
    if (!info)
        return;
    const QString text = portableShortcutsText(item->text());
    {
        // setText would emit itemChanged and enter this slot again. The blocker ends with the
        // braces, so the setWeight call after them does emit; its early return stops that round.
        const QSignalBlocker blocker(m_keysModel);
        item->setText(text);
        if (QStandardItem *native = item->parent()->child(item->row(), NativeColumn))
            native->setText(nativeShortcutsText(text));
    }
    setWeight(item, text == info->defaultShortcuts ? kNormalWeight : kBoldWeight);
}

void AppOption::resetShortcuts()
{
    const QModelIndex index = m_keysTreeView->currentIndex();
    // Nothing selected, or a context row selected: there is no single action to reset.
    if (!index.isValid() || !index.parent().isValid())
        return;
    // Child rows hang under the context's first cell, so the parent item is taken from IdColumn.
    QStandardItem *contextItem = m_keysModel->itemFromIndex(index.parent().siblingAtColumn(IdColumn));
    if (!contextItem)
        return;
    QStandardItem *idItem = contextItem->child(index.row(), IdColumn);
    QStandardItem *keysItem = contextItem->child(index.row(), ShortcutColumn);
    if (!idItem || !keysItem)
        return;
    if (ActionInfo *info = actionInfo(contextItem->text(), idItem->text())) {
        // A changed text emits itemChanged, so shortcutsChanaged refreshes the native text too.
        // The action manager learns of the reset only on save().
        keysItem->setText(info->defaultShortcuts);
        setWeight(keysItem, kNormalWeight);
    }
}

void AppOption::resetAllShortcuts()
{
    // Rows hidden by the check box are not visited, and need no reset: they were left out because
    // their shortcuts equalled the defaults.
    forEachActionRow([this](const QString &contextName, QStandardItem *id, QStandardItem *keys) {
        ActionInfo *info = actionInfo(contextName, id->text());
        if (!info)
            return;
        keys->setText(info->defaultShortcuts);
        setWeight(keys, kNormalWeight);
    });
}

void AppOption::applyShortcuts()
{
    ZKapi::IActionManager *manager = app()->actionManager();
    if (!manager)
        return;
    // Sends every row in the table, changed or not. The context name only decides whether a row is
    // sent; setActionShortcuts receives the id alone, so an id listed under two contexts is sent
    // once for each, in table order.
    forEachActionRow([manager](const QString &contextName, QStandardItem *id, QStandardItem *keys) {
        if (manager->findActionContext(contextName))
            manager->setActionShortcuts(id->text(), keys->text());
    });
}

QString AppOption::schemeFolder() const
{
    // A missing start folder would make the file dialogs offer its name as the file name.
    const QString folder = app()->resourcePath() + QStringLiteral("/app/kms");
    QDir().mkpath(folder);
    return folder;
}

QString AppOption::schemeFilter() const
{
    return tr("键盘映射方案（%1）").arg(QStringLiteral("*.kms"));
}

void AppOption::showError(const QString &title, const QString &text)
{
    ZKapi::Dialogs::critical(app()->mainWindow(), title, text, QMessageBox::Ok);
}

QString AppOption::schemeFileName(const QString &chosen)
{
    // suffix() is the part after the last dot, compared with case: "keys" becomes "keys.kms" and
    // "keys.v2" becomes "keys.v2.kms", while "keys.kms" stays as it is.
    if (QFileInfo(chosen).suffix() == QLatin1String("kms"))
        return chosen;
    return chosen + QStringLiteral(".kms");
}

bool AppOption::exportShortcutsTo(const QString &fileName, QString *why)
{
    // Written beside the scheme and renamed over it once read back whole, so a failed export
    // leaves the old file whole.
    QVariantMap scheme;
    // importShortcutsFrom refuses a scheme whose version is missing or not above 0, so this entry
    // has to be written.
    scheme.insert(QStringLiteral("liteidex/version"), 1);
    forEachActionRow([&scheme](const QString &contextName, QStandardItem *id, QStandardItem *keys) {
        // Context and id form the key, for example "App/Save", and import builds its keys the same
        // way. The text comes from the table, so unsaved edits are exported and hidden rows are
        // not.
        scheme.insert(contextName + QLatin1Char('/') + id->text(), keys->text());
    });
    const IniSave::Result saved = IniSave::save(fileName, QByteArray(), scheme, QStringList());
    if (!saved.ok) {
        qWarning().noquote() << "AppOption::exportShortcutsTo" << saved.why;
        // The log gets saved.why, while the caller gets saved.reason to show to the user. why may
        // be null.
        if (why)
            *why = saved.reason;
    }
    return saved.ok;
}

bool AppOption::importShortcutsFrom(const QString &fileName, QString *why)
{
    // Stores the reason if the caller asked for one and returns false, so each failed check can
    // end the import in one statement. All these checks come before the first change to the table,
    // and a refused file therefore leaves it as it was.
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    // Read once through the guarded open and checked; QSettings then reads a private copy of
    // those very bytes, so the file cannot change between the check and the read. A value
    // QSettings cannot read would end the program inside the import.
    const GuardedFile::Read read = GuardedFile::read(fileName, IniGuard::MaxFileBytes);
    if (!read.ok()) {
        qWarning().noquote() << "AppOption::importShortcutsFrom" << fileName << "refused:"
                             << GuardedFile::describe(read.status);
        switch (read.status) {
        case GuardedFile::Status::Missing:
            return refuse(tr("文件不存在"));
        case GuardedFile::Status::TooLarge:
            return refuse(tr("文件大于 %1 字节").arg(IniGuard::MaxFileBytes));
        case GuardedFile::Status::NotRegular:
            return refuse(GuardedFile::statusReason(read.status));
        default:
            return refuse(tr("文件无法读取"));
        }
    }
    // QSettings reads UTF-8 (or Latin-1) alone: a text in another encoding is refused by name.
    const QString encoding = IniGuard::unreadableEncoding(read.bytes);
    if (!encoding.isEmpty()) {
        qWarning().noquote() << "AppOption::importShortcutsFrom" << fileName << "refused: its text is" << encoding;
        return refuse(tr("文件编码为 %1，无法读取（方案须为 UTF-8 文本）").arg(encoding));
    }
    // A line QSettings takes for nothing it knows (bytes after the scheme, a cut line) is
    // refused; a byte-order mark, comment lines and any line ends, which it reads around, are not.
    const IniGuard::LineProblem format = IniGuard::formatProblem(read.bytes);
    // Lines count from 1 in these results; 0 means that no problem was found.
    if (format.line > 0) {
        qWarning().noquote() << "AppOption::importShortcutsFrom" << fileName
                             << "refused: lines that are no entry of a scheme, the first at line" << format.line;
        return refuse(tr("第 %1 行：%2").arg(format.line).arg(format.reason));
    }
    // Every shortcut is one line: a value carried on over the next lines would take the entries
    // there with it, and a NUL would end it early.
    const IniGuard::LineProblem oneLine = IniGuard::oneLineProblem(read.bytes);
    if (oneLine.line > 0) {
        qWarning().noquote() << "AppOption::importShortcutsFrom" << fileName << "refused at line" << oneLine.line << ":"
                             << oneLine.reason;
        return refuse(tr("第 %1 行：%2").arg(oneLine.line).arg(oneLine.reason));
    }
    const IniGuard::Check guard = IniGuard::checkBytes(read.bytes);
    if (!guard.ok()) {
        qWarning() << "AppOption::importShortcutsFrom" << fileName << "refused, unreadable:" << guard.unreadable
                   << guard.reasons;
        // The user is told of the first unreadable entry and its line; the log receives the full
        // lists.
        return refuse(tr("第 %1 行：条目 %2 的值无法读取").arg(guard.lines.value(0)).arg(guard.unreadable.value(0)));
    }
    // Declared before the QSettings object, which is therefore destroyed first; only then are the
    // folder and the copy in it removed.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return refuse(tr("无法建立临时文件夹"));
    // A byte-order mark makes QSettings read the text as UTF-8, and yet it takes the mark for
    // the start of the first line: on a line of its own it is passed over with the comments.
    QByteArray text = read.bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.insert(3, '\n');
    const QString copy = scratch.filePath(QStringLiteral("scheme.kms"));
    {
        // The inner braces close the file, which flushes it, before QSettings opens the copy. A
        // short write counts as a failure, since a cut copy would no longer be the text that was
        // checked.
        QFile out(copy);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            return refuse(out.errorString());
    }
    QSettings scheme(copy, QSettings::IniFormat);
    // Every section parsed: QSettings finds a key written in another section's form (such as
    // "liteidex\\version" before any section) only then.
    scheme.allKeys();
    bool ok = false;
    // ok turns false when the entry is missing or is no number; 0 and negative numbers are caught
    // by the second test.
    const int version = scheme.value(QStringLiteral("liteidex/version")).toInt(&ok);
    if (!ok || version <= 0)
        return refuse(tr("没有大于 0 的版本条目 liteidex/version"));
    // The table's rows lead, not the file: an action the scheme does not name keeps its present
    // shortcut, and an entry without a row, hidden ones included, is ignored.
    forEachActionRow([&scheme](const QString &contextName, QStandardItem *id, QStandardItem *keys) {
        const QString key = contextName + QLatin1Char('/') + id->text();
        if (scheme.contains(key))
            keys->setText(portableShortcutsText(scheme.value(key).toString()));
    });
    return true;
}

void AppOption::exportShortcuts()
{
    const QString chosen = ZKapi::Dialogs::getSaveFileName(app()->mainWindow(), tr("导出键盘映射方案"), schemeFolder(),
                                                        schemeFilter());
    // An empty name means that the dialog was cancelled, which is no error.
    if (chosen.isEmpty())
        return;
    const QString fileName = schemeFileName(chosen);
    QString why;
    // why is filled only on failure, and failureText joins it to the message naming the file.
    if (!exportShortcutsTo(fileName, &why))
        showError(QStringLiteral("Export Error"), GuardedFile::failureText(tr("无法写入方案到 %1!").arg(fileName), why));
}

void AppOption::importShortcuts()
{
    const QString fileName = ZKapi::Dialogs::getOpenFileName(app()->mainWindow(), tr("导入键盘映射方案"),
                                                          schemeFolder(), schemeFilter());
    if (fileName.isEmpty())
        return;
    QString why;
    // On success nothing is reported; the table itself shows the imported shortcuts.
    if (!importShortcutsFrom(fileName, &why))
        showError(QStringLiteral("Import Error"), GuardedFile::failureText(tr("无法从 %1 读取方案!").arg(fileName), why));
}
