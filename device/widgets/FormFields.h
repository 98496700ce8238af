#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// Where each editor of a settings form got its value: nowhere yet, from the drive, or from the
// user. An editor without a value is emptied and marked (grey, tool tip "未读取驱动器的值") and is
// never written; an edited one is tinted. Windows put drive values in through fill(), so their
// own changes do not count as edits; any other change of a tracked editor is the user's.
// A drive value outside a spin box's own range widens the box to show it as it is, marked
// (italics, tool tip "驱动器的值超出本窗口的范围"); a combo box without an item for it selects
// none, marked the same way. It is never clipped: value() gives the drive's word until the
// user edits it, and every value the user makes lies in the box's own range: a step from the
// drive's value lands on the nearer end of it, a typed value outside it is taken at that end
// when the entry ends (the range shown in a tip), and the box narrows to its own range again.
// An entry ends with Return, Tab, Backtab, the focus leaving, or a press on any other widget
// (a tool button takes no focus, yet its window acts on the entry).
// A fill never overwrites an edit: an edited editor keeps the user's entry (it becomes the
// drive's again only when a fill brings the same value).
// Tracked editors: QSpinBox, QDoubleSpinBox, QLineEdit, QComboBox (value: item data), QCheckBox.
// GUI thread.
class FormFields : public QObject
{
    Q_OBJECT
public:
    enum Origin { Unread = 0, FromDrive = 1, Edited = 2 };
    // The editor's dynamic property that holds its Origin as an int.
    static const char *const OriginProperty;
    // The editor's dynamic property: true while it shows a drive value outside its own range.
    static const char *const OutsideProperty;

    explicit FormFields(QObject *parent = nullptr);
    ~FormFields() override;

    // Tracks an editor from now on, as unread; `name` is what a refusal lists.
    void add(QWidget *editor, const QString &name);
    bool contains(const QWidget *editor) const;
    // Shows the drive's word: spin boxes and line edits show `shown`, a combo box selects the
    // item whose data is `drive` (none matching: no selection), a check box is checked for a
    // non-zero word. The editor then holds the drive's value, whatever it can display. An
    // edited editor keeps the entry (see above).
    void fill(QWidget *editor, quint32 drive, qint64 shown);
    void fill(QWidget *editor, quint32 drive) { fill(editor, drive, qint64(drive)); }
    // The same for a spin box that shows the word scaled (decimals): `shown` as it is.
    void fillScaled(QWidget *editor, quint32 drive, double shown);
    // True while fill() puts a value in: a window's own change handlers leave it alone.
    bool filling() const { return m_quiet > 0; }
    // Sets a spin box's own range; the value it holds stays shown as it is (the box widened
    // to it when outside). Untracked editors just take the range.
    void setOwnRange(QWidget *editor, double minimum, double maximum);
    // Whether the editor holds a drive value outside its own range (or, a combo box, its items).
    bool outsideOwnRange(const QWidget *editor) const;
    // The entry ends now, as when the focus leaves the editor: a number typed over a drive value
    // outside the range is taken, within the range. For a window that acts on its editors
    // while one may still hold the focus (a tool button, an item view's editor).
    void endEntry(QWidget *editor);
    // The entry reached the drive (a run that sent it has ended): the editor holds the drive's
    // value from now on, the number it shows, and the next fill replaces it. For editors that
    // show the word unscaled.
    void settle(QWidget *editor);
    // Back to "no value" (link lost); an edited editor keeps the user's entry unless `evenEdited`.
    void forget(QWidget *editor, bool evenEdited = false);
    void forgetAll(bool evenEdited = false);

    Origin origin(const QWidget *editor) const;
    QString nameOf(const QWidget *editor) const;
    // The value to send: the drive's word for an editor that holds it, the entry for an edited
    // one; nothing for an unread editor, or an entry that is no number (*bad then true).
    std::optional<quint32> value(const QWidget *editor, bool *bad = nullptr) const;
    // Names of the editors (all, or those given) that hold no value, in tracking order.
    QStringList missing(const QList<QWidget *> &editors = {}) const;
    // The message of a write refused for those names.
    static QString refusalText(const QStringList &names);
    // Marks again with the current theme's colours.
    void restyle();

    // The tip a ranged box shows for an entry outside its own range.
    static QString rangeText(double minimum, double maximum);

signals:
    void edited(QWidget *editor);
    // A drive value came in; `changed`: what the editor stands for is not what it stood for
    // before (other text shown, or a kept entry other than the drive's word). A window that
    // sends a shown value back to the drive does it here, with value().
    void filled(QWidget *editor, bool changed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Field
    {
        QPointer<QWidget> editor;
        QString name;
        Origin origin = Unread;
        quint32 drive = 0;
        QString baseSheet;
        QString baseTip;
        bool ranged = false; // a spin box: its own range below
        double ownMin = 0;
        double ownMax = 0;
        bool outside = false; // holds a drive value outside the own range
        bool ownTracking = true; // the box's keyboard tracking; off while it holds such a value
        QString heldText; // the box's text for that value
    };
    Field *find(const QWidget *editor);
    const Field *find(const QWidget *editor) const;
    void setOrigin(Field &f, Origin origin);
    void mark(Field &f);
    void empty(Field &f);
    void changed(QWidget *editor);
    static QString shownText(const QWidget *editor);
    void show(Field &f, double shown);
    void fillField(Field &f, quint32 drive, double shown);
    // Whether an edited editor's entry is the value a fill brings.
    static bool entryIs(const Field &f, quint32 drive, double shown);
    void setOutside(Field &f, bool outside);
    Field *heldBox(QObject *watched);
    // A value the user makes from a drive value outside the range: into the range, an edit.
    void leaveHeld(Field &f, double value, bool tip);
    // The number typed over a held drive value, within the range; nothing while none is.
    static std::optional<double> typedEntry(const Field &f);
    // Takes a typed entry of a held box (the entry ended).
    void takeTyped(Field &f);
    // While a number is typed over a held value, a press on any other widget ends the entry
    // before that widget acts (a tool button or toolbar action takes no focus from the box).
    void watchPresses(bool on);
    void takeTypedOutside(const QWidget *pressed);
    void showRange(const Field &f);
    // The box's range: its own, widened to `held` when that lies outside.
    static void applyRange(Field &f, double held);
    // Runs `show` with edit tracking off.
    void quietly(const std::function<void()> &show);

    QList<Field> m_fields;
    int m_quiet = 0;
    bool m_watchingPresses = false;
};
