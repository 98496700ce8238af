#include "device/widgets/FormFields.h"

#include "app/api/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTimer>
#include <QToolTip>

#include <climits>
#include <cmath>

namespace {

// Theme palette entries, as the parameter table uses them.
constexpr int ColourEdited = 11;
constexpr int ColourUnread = 12;

// The Qt class a style rule names for the editor (subclasses match it too).
const char *selector(const QWidget *w)
{
    if (qobject_cast<const QSpinBox *>(w))
        return "QSpinBox";
    if (qobject_cast<const QDoubleSpinBox *>(w))
        return "QDoubleSpinBox";
    if (qobject_cast<const QLineEdit *>(w))
        return "QLineEdit";
    if (qobject_cast<const QComboBox *>(w))
        return "QComboBox";
    if (qobject_cast<const QCheckBox *>(w))
        return "QCheckBox";
    return "QWidget";
}

double boxValue(const QWidget *w)
{
    if (auto *box = qobject_cast<const QSpinBox *>(w))
        return box->value();
    if (auto *dbox = qobject_cast<const QDoubleSpinBox *>(w))
        return dbox->value();
    return 0;
}

// The number a box's text stands for, read as the box reads it.
std::optional<double> typedValue(const QAbstractSpinBox *box)
{
    bool ok = false;
    double v = 0;
    if (auto *spin = qobject_cast<const QSpinBox *>(box))
        v = spin->displayIntegerBase() == 10 ? spin->locale().toInt(spin->cleanText(), &ok)
                                              : spin->cleanText().toInt(&ok, spin->displayIntegerBase());
    else if (auto *dbox = qobject_cast<const QDoubleSpinBox *>(box))
        v = dbox->locale().toDouble(dbox->cleanText(), &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

// Whether a press at `pos` meets one of the box's arrows.
bool onArrow(const QAbstractSpinBox *box, const QPoint &pos)
{
    if (box->buttonSymbols() == QAbstractSpinBox::NoButtons)
        return false;
    QStyleOptionSpinBox opt;
    opt.initFrom(box);
    opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp
                      | QStyle::SC_SpinBoxDown;
    opt.buttonSymbols = box->buttonSymbols();
    opt.frame = box->hasFrame();
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QStyle::SubControl hit = box->style()->hitTestComplexControl(QStyle::CC_SpinBox, &opt, pos, box);
    return hit == QStyle::SC_SpinBoxUp || hit == QStyle::SC_SpinBoxDown;
}

bool isStepKey(int key)
{
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
}

// Keys that end an entry. An item view's editor hears Tab before the focus moves: its delegate
// takes the editor's value and closes it at once, so the entry is taken here first.
bool isEntryEndKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

const char *const FormFields::OriginProperty = "zkFieldOrigin";
const char *const FormFields::OutsideProperty = "zkFieldOutside";

FormFields::FormFields(QObject *parent) : QObject(parent) {}

FormFields::~FormFields()
{
    watchPresses(false);
}

void FormFields::add(QWidget *editor, const QString &name)
{
    if (!editor || contains(editor))
        return;
    Field f;
    f.editor = editor;
    f.name = name;
    f.baseSheet = editor->styleSheet();
    f.baseTip = editor->toolTip();
    if (auto *box = qobject_cast<QSpinBox *>(editor)) {
        f.ranged = true;
        f.ownMin = box->minimum();
        f.ownMax = box->maximum();
    } else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor)) {
        f.ranged = true;
        f.ownMin = dbox->minimum();
        f.ownMax = dbox->maximum();
    }
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor)) {
        f.ownTracking = spin->keyboardTracking();
        // The user's steps and entries are seen before the box acts on them.
        spin->installEventFilter(this);
        if (auto *inner = spin->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly)) {
            inner->installEventFilter(this);
            // Typed into an emptied box, the number it held hidden changes nothing the box
            // announces: the typing itself is the entry.
            connect(inner, &QLineEdit::textEdited, this, [this, spin] {
                const Field *field = find(spin);
                if (field && field->origin == Unread && spin->hasAcceptableInput() && spin->keyboardTracking())
                    changed(spin);
                else if (field && typedEntry(*field))
                    watchPresses(true);
            });
            // A key the box refuses (an entry outside its range) shows the range.
            connect(inner, &QLineEdit::inputRejected, this, [this, editor] {
                if (const Field *field = find(editor); field && field->ranged)
                    showRange(*field);
            });
        }
    }
    m_fields.append(f);

    auto onChange = [this, editor] { changed(editor); };
    if (auto *box = qobject_cast<QSpinBox *>(editor)) {
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, onChange);
        // Typing the value the box already holds is an entry too.
        connect(box, &QSpinBox::textChanged, this, [this, box] {
            if (box->hasAcceptableInput())
                changed(box);
        });
    } else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor)) {
        connect(dbox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, onChange);
        connect(dbox, &QDoubleSpinBox::textChanged, this, [this, dbox] {
            if (dbox->hasAcceptableInput())
                changed(dbox);
        });
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        connect(line, &QLineEdit::textChanged, this, onChange);
    } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, combo](int index) {
            if (index >= 0)
                changed(combo);
        });
    } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
        connect(check, &QCheckBox::stateChanged, this, [this, check](int state) {
            if (state != Qt::PartiallyChecked)
                changed(check);
        });
    }
    Field &added = m_fields.last();
    empty(added);
    setOrigin(added, Unread);
}

bool FormFields::contains(const QWidget *editor) const
{
    return find(editor) != nullptr;
}

FormFields::Field *FormFields::find(const QWidget *editor)
{
    for (Field &f : m_fields)
        if (f.editor == editor)
            return &f;
    return nullptr;
}

const FormFields::Field *FormFields::find(const QWidget *editor) const
{
    for (const Field &f : m_fields)
        if (f.editor == editor)
            return &f;
    return nullptr;
}

void FormFields::quietly(const std::function<void()> &show)
{
    ++m_quiet;
    show();
    --m_quiet;
}

void FormFields::fill(QWidget *editor, quint32 drive, qint64 shown)
{
    Field *f = find(editor);
    if (!f || !f->editor)
        return;
    fillField(*f, drive, double(shown));
}

void FormFields::fillScaled(QWidget *editor, quint32 drive, double shown)
{
    Field *f = find(editor);
    if (!f || !f->editor || !f->ranged)
        return;
    fillField(*f, drive, shown);
}

void FormFields::fillField(Field &f, quint32 drive, double shown)
{
    QWidget *editor = f.editor;
    if (f.origin == Edited) {
        // The user's entry stays; it is the drive's again only when the drive now holds it.
        // Kept, it is not what the drive holds: a window that sends a shown value back
        // sends the entry.
        f.drive = drive;
        const bool same = entryIs(f, drive, shown);
        if (same)
            setOrigin(f, FromDrive);
        emit filled(editor, !same);
        return;
    }
    const QString before = shownText(editor);
    f.drive = drive;
    if (f.ranged) {
        show(f, shown);
    } else {
        f.outside = false;
        Field *field = &f;
        quietly([field, editor, drive, shown] {
            if (auto *line = qobject_cast<QLineEdit *>(editor)) {
                line->setText(QString::number(qint64(shown)));
            } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
                const int index = combo->findData(int(drive));
                field->outside = index < 0;
                combo->setCurrentIndex(index);
            } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
                check->setTristate(false);
                check->setChecked(drive != 0);
            }
        });
    }
    setOrigin(f, FromDrive);
    emit filled(editor, shownText(editor) != before);
}

bool FormFields::entryIs(const Field &f, quint32 drive, double shown)
{
    const QWidget *editor = f.editor;
    if (auto *box = qobject_cast<const QSpinBox *>(editor))
        return box->hasAcceptableInput() && qint64(box->value()) == std::llround(shown);
    if (auto *dbox = qobject_cast<const QDoubleSpinBox *>(editor)) {
        const double scale = std::pow(10.0, dbox->decimals());
        return dbox->hasAcceptableInput() && std::llround(dbox->value() * scale) == std::llround(shown * scale);
    }
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text().trimmed() == QString::number(qint64(shown));
    if (auto *combo = qobject_cast<const QComboBox *>(editor))
        return combo->currentIndex() >= 0 && combo->currentData().toLongLong() == qint64(drive);
    if (auto *check = qobject_cast<const QCheckBox *>(editor))
        return check->checkState() != Qt::PartiallyChecked && check->isChecked() == (drive != 0);
    return false;
}

QString FormFields::shownText(const QWidget *editor)
{
    if (auto *box = qobject_cast<const QAbstractSpinBox *>(editor))
        return box->text();
    if (auto *line = qobject_cast<const QLineEdit *>(editor))
        return line->text();
    if (auto *combo = qobject_cast<const QComboBox *>(editor))
        return QString::number(combo->currentIndex());
    if (auto *check = qobject_cast<const QCheckBox *>(editor))
        return QString::number(int(check->checkState()));
    return QString();
}

void FormFields::show(Field &f, double shown)
{
    QWidget *editor = f.editor;
    // A drive value outside the box's own range widens it: the box shows what the drive holds.
    if (qobject_cast<QSpinBox *>(editor))
        shown = double(qBound<qint64>(INT_MIN, std::llround(shown), INT_MAX));
    quietly([&f, editor, shown] {
        applyRange(f, shown);
        if (auto *box = qobject_cast<QSpinBox *>(editor))
            box->setValue(int(shown));
        else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor))
            dbox->setValue(shown);
    });
    setOutside(f, shown < f.ownMin || shown > f.ownMax);
}

void FormFields::setOutside(Field &f, bool outside)
{
    f.outside = outside;
    auto *spin = qobject_cast<QAbstractSpinBox *>(f.editor.data());
    if (!spin)
        return;
    // While the box holds such a value, typing changes nothing until the entry ends: what
    // was typed is then taken into the range, and no value outside it is ever announced.
    spin->setKeyboardTracking(outside ? false : f.ownTracking);
    f.heldText = outside ? spin->text() : QString();
}

void FormFields::applyRange(Field &f, double held)
{
    const double low = qMin(f.ownMin, held);
    const double high = qMax(f.ownMax, held);
    if (auto *box = qobject_cast<QSpinBox *>(f.editor.data()))
        box->setRange(int(low), int(high));
    else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(f.editor.data()))
        dbox->setRange(low, high);
}

void FormFields::setOwnRange(QWidget *editor, double minimum, double maximum)
{
    Field *f = find(editor);
    if (!f || !f->ranged) {
        if (auto *box = qobject_cast<QSpinBox *>(editor))
            box->setRange(int(minimum), int(maximum));
        else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor))
            dbox->setRange(minimum, maximum);
        return;
    }
    f->ownMin = minimum;
    f->ownMax = maximum;
    auto *spin = qobject_cast<QAbstractSpinBox *>(editor);
    if (f->origin == Unread) {
        quietly([f, spin, minimum] {
            applyRange(*f, minimum);
            spin->clear();
        });
        return;
    }
    double held = 0;
    if (auto *box = qobject_cast<QSpinBox *>(editor))
        held = box->value();
    else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor))
        held = dbox->value();
    quietly([f, held] { applyRange(*f, held); });
    setOutside(*f, f->origin == FromDrive && (held < minimum || held > maximum));
    mark(*f);
}

bool FormFields::outsideOwnRange(const QWidget *editor) const
{
    const Field *f = find(editor);
    return f && f->origin == FromDrive && f->outside;
}

void FormFields::empty(Field &f)
{
    QWidget *editor = f.editor;
    if (!editor)
        return;
    quietly([editor] {
        if (auto *box = qobject_cast<QAbstractSpinBox *>(editor)) {
            box->clear(); // the text only: nothing is shown until a value comes
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->clear();
            line->setPlaceholderText(tr("未读取"));
        } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            combo->setCurrentIndex(-1);
        } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
            check->setTristate(true);
            check->setCheckState(Qt::PartiallyChecked);
        }
    });
}

void FormFields::forget(QWidget *editor, bool evenEdited)
{
    Field *f = find(editor);
    if (!f || (f->origin == Edited && !evenEdited))
        return;
    setOutside(*f, false);
    if (f->ranged)
        quietly([f] { applyRange(*f, f->ownMin); });
    empty(*f);
    setOrigin(*f, Unread);
}

void FormFields::settle(QWidget *editor)
{
    Field *f = find(editor);
    if (!f || f->origin != Edited)
        return;
    const std::optional<quint32> entry = value(editor);
    if (!entry)
        return;
    f->drive = *entry;
    setOrigin(*f, FromDrive);
}

void FormFields::forgetAll(bool evenEdited)
{
    for (Field &f : m_fields)
        forget(f.editor, evenEdited);
}

void FormFields::changed(QWidget *editor)
{
    if (m_quiet > 0)
        return;
    Field *f = find(editor);
    if (!f)
        return;
    if (auto *check = qobject_cast<QCheckBox *>(editor))
        quietly([check] { check->setTristate(false); });
    if (f->ranged) {
        setOutside(*f, false);
        const double v = boxValue(editor);
        if (v < f->ownMin || v > f->ownMax) {
            // Only the drive's own value may lie outside the range: a change made to one (not
            // through the keys or arrows, which land in the range) is pulled to its nearer
            // end; the box announces that value, and that is the edit.
            applyRange(*f, f->ownMin);
            return;
        }
        quietly([f, v] { applyRange(*f, v); });
    }
    f->outside = false;
    setOrigin(*f, Edited);
    emit edited(editor);
}

FormFields::Field *FormFields::heldBox(QObject *watched)
{
    if (m_quiet > 0)
        return nullptr;
    for (Field &f : m_fields) {
        QWidget *editor = f.editor;
        if (!editor || !f.ranged || !f.outside || f.origin != FromDrive)
            continue;
        if (watched == editor || watched->parent() == editor)
            return &f;
    }
    return nullptr;
}

void FormFields::watchPresses(bool on)
{
    if (on == m_watchingPresses || !qApp)
        return;
    m_watchingPresses = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void FormFields::takeTypedOutside(const QWidget *pressed)
{
    bool pending = false;
    for (int i = 0; i < m_fields.size(); ++i) {
        QWidget *editor = m_fields.at(i).editor;
        if (!editor || !typedEntry(m_fields.at(i)))
            continue;
        if (pressed == editor || editor->isAncestorOf(pressed)) {
            pending = true;
            continue;
        }
        endEntry(editor);
        if (Field *f = find(editor); f && typedEntry(*f))
            pending = true;
    }
    if (!pending)
        watchPresses(false);
}

bool FormFields::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (m_watchingPresses && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        && watched->isWidgetType() && m_quiet == 0)
        takeTypedOutside(static_cast<QWidget *>(watched));
    if (type != QEvent::KeyPress && type != QEvent::Wheel && type != QEvent::MouseButtonPress
        && type != QEvent::MouseButtonDblClick && type != QEvent::FocusOut)
        return false;
    Field *f = heldBox(watched);
    if (!f)
        return false;
    auto *box = qobject_cast<QAbstractSpinBox *>(f->editor.data());
    if (!box || box->isReadOnly() || !box->isEnabled())
        return false;
    // A step from the drive's value: to the nearer end of the range, whichever way.
    const double nearer = boxValue(box) > f->ownMax ? f->ownMax : f->ownMin;
    switch (type) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (isStepKey(key)) {
            leaveHeld(*f, nearer, false);
            return true;
        }
        if (!isEntryEndKey(key))
            return false;
        break;
    }
    case QEvent::Wheel:
        leaveHeld(*f, nearer, false);
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (watched != box || mouse->button() != Qt::LeftButton || !onArrow(box, mouse->pos()))
            return false;
        leaveHeld(*f, nearer, false);
        return true;
    }
    default:
        break;
    }
    // The entry ends (return, tab, focus leaving): a typed value is taken, within the range.
    takeTyped(*f);
    return false;
}

std::optional<double> FormFields::typedEntry(const Field &f)
{
    const auto *box = qobject_cast<const QAbstractSpinBox *>(f.editor.data());
    if (!box || !f.ranged || !f.outside || f.origin != FromDrive || box->text() == f.heldText)
        return std::nullopt;
    return typedValue(box); // none: the box goes back to the drive's value itself
}

void FormFields::takeTyped(Field &f)
{
    const std::optional<double> typed = typedEntry(f);
    if (!typed)
        return;
    const bool inside = *typed >= f.ownMin && *typed <= f.ownMax;
    leaveHeld(f, qBound(f.ownMin, *typed, f.ownMax), !inside);
}

void FormFields::endEntry(QWidget *editor)
{
    if (m_quiet > 0)
        return;
    if (Field *f = find(editor); f && f->editor && f->editor->isEnabled())
        takeTyped(*f);
}

void FormFields::leaveHeld(Field &f, double value, bool tip)
{
    QWidget *editor = f.editor;
    setOutside(f, false);
    // The box announces the value within its still widened range; the change makes it the
    // user's and narrows the range.
    if (auto *box = qobject_cast<QSpinBox *>(editor))
        box->setValue(int(std::llround(value)));
    else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor))
        dbox->setValue(value);
    if (Field *again = find(editor); again && again->origin != Edited)
        changed(editor); // the value it announced was the one it held
    if (tip)
        showRange(f);
}

void FormFields::showRange(const Field &f)
{
    QWidget *editor = f.editor;
    if (!editor)
        return;
    // After the event that asked for it: a focus moving on would take a tip shown now away.
    const QString text = rangeText(f.ownMin, f.ownMax);
    QTimer::singleShot(0, editor, [editor, text] {
        QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())), text, editor);
    });
}

QString FormFields::rangeText(double minimum, double maximum)
{
    return tr("本窗口的范围 %1 ~ %2").arg(QString::number(minimum), QString::number(maximum));
}

FormFields::Origin FormFields::origin(const QWidget *editor) const
{
    const Field *f = find(editor);
    return f ? f->origin : Unread;
}

QString FormFields::nameOf(const QWidget *editor) const
{
    const Field *f = find(editor);
    return f ? f->name : QString();
}

std::optional<quint32> FormFields::value(const QWidget *editor, bool *bad) const
{
    if (bad)
        *bad = false;
    const Field *f = find(editor);
    if (!f || !f->editor || f->origin == Unread)
        return std::nullopt;
    if (f->origin == FromDrive)
        return f->drive;
    bool ok = true;
    quint32 out = 0;
    if (auto *box = qobject_cast<const QSpinBox *>(editor)) {
        out = quint32(box->value());
    } else if (auto *dbox = qobject_cast<const QDoubleSpinBox *>(editor)) {
        out = quint32(qint64(std::llround(dbox->value())));
    } else if (auto *line = qobject_cast<const QLineEdit *>(editor)) {
        // An unsigned decimal number; the register's width is the caller's check.
        out = line->text().toUInt(&ok, 10);
    } else if (auto *combo = qobject_cast<const QComboBox *>(editor)) {
        ok = combo->currentIndex() >= 0;
        if (ok)
            out = quint32(combo->currentData().toLongLong(&ok));
    } else if (auto *check = qobject_cast<const QCheckBox *>(editor)) {
        out = check->isChecked() ? 1u : 0u;
    } else {
        ok = false;
    }
    if (!ok) {
        if (bad)
            *bad = true;
        return std::nullopt;
    }
    return out;
}

QStringList FormFields::missing(const QList<QWidget *> &editors) const
{
    QStringList out;
    for (const Field &f : m_fields)
        if (f.origin == Unread && (editors.isEmpty() || editors.contains(f.editor.data())))
            out << f.name;
    return out;
}

QString FormFields::refusalText(const QStringList &names)
{
    if (names.isEmpty())
        return QString();
    return tr("以下参数未从驱动器读取，未写入：\n%1").arg(names.join(QLatin1Char('\n')));
}

void FormFields::setOrigin(Field &f, Origin origin)
{
    f.origin = origin;
    mark(f);
}

void FormFields::mark(Field &f)
{
    QWidget *editor = f.editor;
    if (!editor)
        return;
    editor->setProperty(OriginProperty, int(f.origin));
    editor->setProperty(OutsideProperty, f.origin == FromDrive && f.outside);
    QString sheet = f.baseSheet;
    QString tip = f.baseTip;
    if (f.origin != FromDrive) {
        const QColor colour = themeColor(f.origin == Unread ? ColourUnread : ColourEdited);
        if (colour.isValid())
            sheet += QStringLiteral("%1{background-color:%2;}").arg(QLatin1String(selector(editor)), colour.name());
        if (f.origin == Unread)
            tip = tr("未读取驱动器的值");
    } else if (f.outside) {
        if (f.ranged)
            tip = tr("驱动器的值超出本窗口的范围 %1 ~ %2").arg(QString::number(f.ownMin), QString::number(f.ownMax));
        else
            tip = tr("驱动器的值 %1 不在本窗口的选项中").arg(f.drive);
    }
    editor->setStyleSheet(sheet);
    editor->setToolTip(tip);
    // Italics through the fonts of the editor and of the line edit inside it (a spin box's or
    // an editable combo box's), which does not follow its parent's font under a style sheet.
    const bool italic = f.origin == FromDrive && f.outside;
    QList<QWidget *> parts{editor};
    if (auto *inner = editor->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly))
        parts << inner;
    for (QWidget *w : parts) {
        if (w->font().italic() == italic)
            continue;
        QFont font = w->font();
        font.setItalic(italic);
        w->setFont(font);
    }
}

void FormFields::restyle()
{
    for (Field &f : m_fields)
        mark(f);
}
