#include "device/widgets/FormFields.h"

#include "app/api/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFont>
#include <QLineEdit>
#include <QSpinBox>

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

} // namespace

const char *const FormFields::OriginProperty = "zkFieldOrigin";
const char *const FormFields::OutsideProperty = "zkFieldOutside";

FormFields::FormFields(QObject *parent) : QObject(parent) {}

FormFields::~FormFields() = default;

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
    const QString before = shownText(editor);
    f->drive = drive;
    if (f->ranged) {
        show(*f, double(shown));
    } else {
        f->outside = false;
        quietly([f, editor, drive, shown] {
            if (auto *line = qobject_cast<QLineEdit *>(editor)) {
                line->setText(QString::number(shown));
            } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
                const int index = combo->findData(int(drive));
                f->outside = index < 0;
                combo->setCurrentIndex(index);
            } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
                check->setTristate(false);
                check->setChecked(drive != 0);
            }
        });
    }
    setOrigin(*f, FromDrive);
    emit filled(editor, shownText(editor) != before);
}

void FormFields::fillScaled(QWidget *editor, quint32 drive, double shown)
{
    Field *f = find(editor);
    if (!f || !f->editor || !f->ranged)
        return;
    const QString before = shownText(editor);
    f->drive = drive;
    show(*f, shown);
    setOrigin(*f, FromDrive);
    emit filled(editor, shownText(editor) != before);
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
    f.outside = shown < f.ownMin || shown > f.ownMax;
    quietly([&f, editor, shown] {
        applyRange(f, shown);
        if (auto *box = qobject_cast<QSpinBox *>(editor))
            box->setValue(int(shown));
        else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor))
            dbox->setValue(shown);
    });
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
    f->outside = f->origin == FromDrive && (held < minimum || held > maximum);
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
    f->outside = false;
    if (f->ranged)
        quietly([f] { applyRange(*f, f->ownMin); });
    empty(*f);
    setOrigin(*f, Unread);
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
    f->outside = false;
    setOrigin(*f, Edited);
    emit edited(editor);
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
