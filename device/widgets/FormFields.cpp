#include "device/widgets/FormFields.h"

#include "app/api/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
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
    f->drive = drive;
    quietly([editor, drive, shown] {
        // A drive value outside the editor's range widens it: the box shows what the drive holds.
        if (auto *box = qobject_cast<QSpinBox *>(editor)) {
            const int v = int(qBound<qint64>(INT_MIN, shown, INT_MAX));
            box->setRange(qMin(box->minimum(), v), qMax(box->maximum(), v));
            box->setValue(v);
        } else if (auto *dbox = qobject_cast<QDoubleSpinBox *>(editor)) {
            const double v = double(shown);
            dbox->setRange(qMin(dbox->minimum(), v), qMax(dbox->maximum(), v));
            dbox->setValue(v);
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(QString::number(shown));
        } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            combo->setCurrentIndex(combo->findData(int(drive)));
        } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
            check->setTristate(false);
            check->setChecked(drive != 0);
        }
    });
    setOrigin(*f, FromDrive);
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
    QString sheet = f.baseSheet;
    if (f.origin != FromDrive) {
        const QColor colour = themeColor(f.origin == Unread ? ColourUnread : ColourEdited);
        if (colour.isValid())
            sheet += QStringLiteral("%1{background-color:%2;}").arg(QLatin1String(selector(editor)), colour.name());
    }
    editor->setStyleSheet(sheet);
    editor->setToolTip(f.origin == Unread ? tr("未读取驱动器的值") : f.baseTip);
}

void FormFields::restyle()
{
    for (Field &f : m_fields)
        mark(f);
}
