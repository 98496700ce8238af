/*
 * Builds the dialogs around a task's run: a description to confirm, the register fields that have
 * to change first, the settings to enter, and a table of values before and after. They share the
 * two-button row of buttonBox, and their answer is the dialog result; FunctionSetting also leaves
 * the entered values in `settings`. In that dialog `settings` and m_editors run in parallel by
 * index: the constructor makes editor i, reload fills it from the register, valueOf reads it back,
 * and confirm accepts only when every entry gives a value.
 */
#include "tasks/dialogs/TaskRunDialogs.h"

#include "app/api/Dialogs.h"
#include "app/api/Theme.h"
#include "device/widgets/FormFields.h"
#include "devicelib/registers/RegValueFormat.h"
#include "devicelib/registers/RegisterCell.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kMinWidth = 800;

// The box is created without a parent; the caller has to put it into a layout, which makes the
// layout's widget its owner.
QGroupBox *textBox(const QString &title, const QString &text, bool enabled = true)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    auto *browser = new QTextBrowser(box);
    browser->setText(text);
    browser->setEnabled(enabled);
    layout->addWidget(browser);
    return box;
}

// A field the register has no option list for gives a default option, so callers get empty names
// instead of a failure.
S_BitOption optionOf(const RegisterCell *cell, const S_BitOptionKey &field)
{
    return cell->regDef().BitOptionList.value(field);
}

QString hex8(qint64 limit)
{
    // The cast keeps the low 32 bits, so a limit of -1 is shown as FFFFFFFF rather than as a
    // 64-bit number.
    return QStringLiteral("%1").arg(quint32(limit), 8, 16, QLatin1Char('0')).toUpper();
}

double scaleOf(const S_RegDef &def)
{
    // Raw value = shown value times this factor: with 2 decimals it is 100, and raw 1234 is shown
    // as 12.34.
    return std::pow(10.0, def.Decimals());
}

} // namespace

namespace taskdialogs {

// Both buttons have ActionRole, for which QDialogButtonBox emits neither accepted nor rejected, so
// the clicks are connected by hand. Reject closes the dialog in each case; accept does so only
// when the caller passes no acceptButton. A caller that asks for the button must connect it
// itself, which lets FunctionSetting check its entries before closing.
QDialogButtonBox *buttonBox(QDialog *dialog, const QString &acceptText, const QString &rejectText,
                            QPushButton **acceptButton, QPushButton **rejectButton)
{
    auto *box = new QDialogButtonBox(Qt::Horizontal, dialog);
    QPushButton *accept = box->addButton(acceptText, QDialogButtonBox::ActionRole);
    QPushButton *reject = box->addButton(rejectText, QDialogButtonBox::ActionRole);
    QObject::connect(reject, &QPushButton::clicked, dialog, &QDialog::reject);
    if (acceptButton)
        *acceptButton = accept;
    else
        QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    if (rejectButton)
        *rejectButton = reject;
    return box;
}

} // namespace taskdialogs

FunctionDescription::FunctionDescription(const QString &description, const QString &notes, QWidget *parent)
    : QDialog(parent)
{
    setMinimumWidth(kMinWidth);
    setWindowTitle(tr("功能描述与注意事项"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(textBox(tr("功能描述"), description, false));
    layout->addWidget(textBox(tr("注意事项"), notes, false));
    // Because the start button is asked for here, buttonBox leaves it unconnected; the next line
    // makes it accept.
    QDialogButtonBox *box = taskdialogs::buttonBox(this, tr("确认启动任务"), tr("退出"), &m_startButton, &m_exitButton);
    connect(m_startButton, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(box);
}

FunctionCondition::FunctionCondition(const QList<S_RegFieldValue> &conditions, const QStringList &notes,
                                     QWidget *parent)
    : QDialog(parent)
{
    setMinimumWidth(kMinWidth);
    setWindowTitle(tr("功能运行条件配置"));
    auto *grid = new QGridLayout(this);

    auto *registers = new QGroupBox(tr("寄存器配置"), this);
    auto *row = new QHBoxLayout(registers);
    for (const S_RegFieldValue &c : conditions) {
        // A condition without a cell has no definition to show and is left out of the row.
        if (!c.cell)
            continue;
        const S_RegDef &def = c.cell->regDef();
        const int start = int(c.field.start);
        const int length = int(c.field.length);
        const QString title = QStringLiteral("Pn0x%1.%2 - %3 - %4")
                                  .arg(FunctionSetting::indexText(def.RegNumber), c.field.getName(),
                                       def.Names.getName(), optionOf(c.cell, c.field).Names.getName());
        // The first text is what the register field holds now, the second the option text of the
        // value it has to get.
        const QString text = tr("需要由 \n %1 \n改为 \n %2 \n")
                                 .arg(c.cell->getRegBitText(0, start, length),
                                      c.cell->getBitOptionText(start, length, c.value));
        row->addWidget(textBox(title, text));
    }
    grid->addWidget(registers, 0, 0);

    QString noteText;
    for (const QString &n : notes)
        noteText += n + QLatin1Char('\n');
    grid->addWidget(textBox(tr("其他说明"), noteText), 0, 1);
    // Accepting only closes the dialog with that result; configuring and resetting are left to
    // whoever opened it.
    grid->addWidget(taskdialogs::buttonBox(this, tr("自动配置并软复位生效"), tr("取消")), 1, 1);
}

// Pads to three hex digits, so 0x5 gives "005" and 0x1A gives "01A"; a longer index keeps all its
// digits.
QString FunctionSetting::indexText(quint32 index)
{
    return QStringLiteral("%1").arg(index, 3, 16, QLatin1Char('0')).toUpper();
}

// Each entry of `settings` appends exactly one item to m_editors, null where there is nothing to
// edit. Skipping that append would shift the later editors against their settings, and confirm
// would store values under the wrong entry.
FunctionSetting::FunctionSetting(const QList<S_RegFieldValue> &settings_, QWidget *parent)
    : QDialog(parent), settings(settings_)
{
    setMinimumWidth(kMinWidth);
    setWindowTitle(tr("功能配置"));
    // A spin box or choice list shows the drive's value as it is and gives it back unless
    // edited; one outside the register's range or the offered choices is marked, never clipped.
    m_fields = new FormFields(this);
    auto *layout = new QVBoxLayout(this);
    for (const S_RegFieldValue &s : qAsConst(settings)) {
        if (s.customEditor) {
            // The editor comes from the caller, but adding it to the layout makes this dialog its
            // parent, so it is deleted together with the dialog unless it is given another parent
            // before.
            s.customEditor->loadFromCell();
            s.customEditor->setTitle(QStringLiteral("常规设置"));
            layout->addWidget(s.customEditor);
            m_editors.append(s.customEditor);
            continue;
        }
        if (!s.cell) {
            m_editors.append(nullptr);
            continue;
        }
        const S_RegDef &def = s.cell->regDef();
        const bool listed = s.field.length != 0 && def.BitOptionList.contains(s.field);
        // A field with an option list gets a choice list whatever display format its register has;
        // only fields without one follow the register's format.
        const int format = listed ? int(DisplayNBL) : def.DisplayFormate();
        auto *box = new QGroupBox(this);
        auto *grid = new QGridLayout(box);
        if (format == DisplayNBL) {
            const S_BitOption option = optionOf(s.cell, s.field);
            box->setTitle(QStringLiteral("0x%1.%2 - %3").arg(indexText(def.RegNumber), s.field.getName(),
                                                            option.Names.getName()));
            auto *combo = new QComboBox(box);
            QString list;
            for (auto it = option.ValueList.cbegin(); it != option.ValueList.cend(); ++it) {
                const int v = int(it.key());
                // The range is inclusive and narrows the choices; a value left out here is missing
                // from the text list below as well.
                if (s.rangeEnabled && (v < s.rangeMin || v > s.rangeMax))
                    continue;
                const QString text = s.cell->getBitOptionText(int(s.field.start), int(s.field.length), uint(v));
                combo->addItem(text, uint(v));
                list += text + QLatin1Char('\n') + it.value().getMark() + QLatin1Char('\n');
            }
            grid->addWidget(combo, 0, 0);
            m_fields->add(combo, box->title());
            auto *browser = new QTextBrowser(box);
            browser->setText(list);
            grid->addWidget(browser, 1, 0);
            m_editors.append(combo);
        } else if (format == DisplayDEC) {
            box->setTitle(def.Names.getName());
            const double scale = scaleOf(def);
            auto *spin = new QDoubleSpinBox(box);
            // The decimals come before the range because QDoubleSpinBox rounds its limits to the
            // decimals set at that moment. With the default of 2, an upper limit of 1.234 would
            // become 1.23.
            spin->setDecimals(def.Decimals());
            spin->setRange(double(def.LowerLimit) / scale, double(def.UpperLimit) / scale);
            grid->addWidget(spin, 0, 0);
            m_fields->add(spin, box->title());
            grid->addWidget(new QLabel(QStringLiteral("[%1 , %2]")
                                           .arg(double(def.LowerLimit) / scale, 0, 'f', 9)
                                           .arg(double(def.UpperLimit) / scale, 0, 'f', 9),
                                       box),
                            0, 1);
            m_editors.append(spin);
        } else {
            box->setTitle(def.Names.getName());
            auto *edit = new QLineEdit(box);
            grid->addWidget(edit, 0, 0);
            grid->addWidget(new QLabel(QStringLiteral("[0x%1 , 0x%2]").arg(hex8(def.LowerLimit), hex8(def.UpperLimit)), box),
                            0, 1);
            m_editors.append(edit);
        }
        // Only after the append, since reload finds the editor by its index in m_editors.
        reload(m_editors.size() - 1);
        layout->addWidget(box);
    }
    QPushButton *ok = nullptr;
    layout->addWidget(taskdialogs::buttonBox(this, QStringLiteral("确认"), tr("取消"), &ok));
    // The button goes through confirm instead of straight to accept, so an invalid entry keeps the
    // dialog open.
    connect(ok, &QPushButton::clicked, this, &FunctionSetting::confirm);
}

// Puts editor i back to the register's present value. It serves the first fill and the recovery
// after an invalid entry; custom editors are left out, as they load themselves.
void FunctionSetting::reload(int i)
{
    const S_RegFieldValue &s = settings.at(i);
    QWidget *w = m_editors.value(i);
    if (!s.cell || !w || s.customEditor)
        return;
    // The register's value, whatever was entered (an invalid entry is put back).
    m_fields->forget(w, true);
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        m_fields->fill(combo, s.cell->getRegBitValue(0, int(s.field.start), int(s.field.length)));
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
        // The raw value goes along with the scaled one, so an untouched field can give back the
        // register's exact value.
        m_fields->fillScaled(spin, s.cell->getRegValue(0), s.cell->getRegDouble(0) / scaleOf(s.cell->regDef()));
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(s.cell->getRegText(0));
    }
}

// Gives the raw register value of entry i, or false when it has none: no cell, nothing chosen, or
// a number that cannot be converted. `value` may have been written even then, so callers must look
// at the result first.
bool FunctionSetting::valueOf(int i, quint32 *value) const
{
    const S_RegFieldValue &s = settings.at(i);
    QWidget *w = m_editors.value(i);
    if (s.customEditor) {
        *value = s.customEditor->settingValue();
        return true;
    }
    if (!s.cell || !w)
        return false;
    // An unedited field returns the value read from the drive without going through the widget. A
    // value outside the spin box's range or the offered choices thus survives a confirm unchanged.
    if (m_fields->origin(w) == FormFields::FromDrive) {
        *value = *m_fields->value(w);
        return true;
    }
    // Each editor kind sets ok in its own way: a list needs a current item, a spin box a scaled
    // number that fits the register's width, and a line edit text that parses as hexadecimal
    // within 32 bits.
    bool ok = false;
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        ok = combo->currentIndex() >= 0;
        *value = combo->currentData().toUInt();
    } else if (auto *spin = qobject_cast<QDoubleSpinBox *>(w)) {
        // Rounded: the shown value has the register's decimals, and a product like 2.3 * 10
        // lands just below the integer it stands for.
        const qint64 scaled = std::llround(spin->value() * scaleOf(s.cell->regDef()));
        *value = quint32(FunStoreInt(scaled, uint(8 * s.cell->regDef().DataLength()), &ok));
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        *value = edit->text().trimmed().toUInt(&ok, 16);
    }
    return ok;
}

// Works in two passes: all values are gathered first and stored only when each one is valid. A
// failure at the third entry therefore leaves the first two settings as they were.
void FunctionSetting::confirm()
{
    QList<quint32> values;
    for (int i = 0; i < settings.size(); ++i) {
        quint32 v = 0;
        if (!valueOf(i, &v)) {
            const S_RegFieldValue &s = settings.at(i);
            // Restored before the message appears, so the dialog behind it already shows the value
            // the text speaks of.
            reload(i);
            const QString name = s.cell ? QStringLiteral("Pn0x%1 %2").arg(indexText(s.cell->regDef().RegNumber),
                                                                          s.cell->regDef().Names.getName())
                                        : QString::number(i);
            ZKapi::Dialogs::critical(this, tr("错误"), tr("%1 的设定值无效，已恢复为当前值。").arg(name));
            return;
        }
        values.append(v);
    }
    for (int i = 0; i < settings.size(); ++i) {
        settings[i].value = values.at(i);
        qDebug() << "FunctionSetting::confirm" << i << values.at(i);
    }
    accept();
}

FunctionParamSave::FunctionParamSave(const QList<RegisterCell *> &cells, QWidget *parent) : QDialog(parent)
{
    setMinimumSize(kMinWidth, 600);
    setWindowTitle(tr("功能配置"));
    auto *layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderLabels({tr("索引号"), tr("参数名称"), tr("轴号"), tr("调谐前值"), tr("调谐后值"), tr("单位")});
    m_tree->setColumnWidth(1, 200);
    for (RegisterCell *cell : cells) {
        if (!cell)
            continue;
        const S_RegDef &def = cell->regDef();
        // Without a snapshot the column for the earlier value stays empty.
        const QString before = cell->getSnapshotSize() > 0 ? cell->getSnapshot(0).getRegText() : QString();
        const QString after = cell->getRegText(0);
        // Passing the tree as parent appends the row and hands it to the tree, which deletes it.
        auto *item = new QTreeWidgetItem(m_tree, {QStringLiteral("0x%1").arg(FunctionSetting::indexText(def.RegNumber)),
                                                   def.Names.getName(), QString::number(cell->getAxis()), before,
                                                   after, def.Unit});
        item->setBackground(3, themeColor(0));
        // The two values are compared as shown text, so a row is marked when its texts differ; one
        // without a snapshot is marked too unless its present text is empty.
        item->setBackground(4, themeColor(before == after ? 0 : 15));
    }
    layout->addWidget(m_tree);
    layout->addWidget(taskdialogs::buttonBox(this, QStringLiteral("确认"), tr("取消")));
}
