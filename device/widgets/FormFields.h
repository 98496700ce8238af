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
// Tracked editors: QSpinBox, QDoubleSpinBox, QLineEdit, QComboBox (value: item data), QCheckBox.
// GUI thread.
class FormFields : public QObject
{
    Q_OBJECT
public:
    enum Origin { Unread = 0, FromDrive = 1, Edited = 2 };
    // The editor's dynamic property that holds its Origin as an int.
    static const char *const OriginProperty;

    explicit FormFields(QObject *parent = nullptr);
    ~FormFields() override;

    // Tracks an editor from now on, as unread; `name` is what a refusal lists.
    void add(QWidget *editor, const QString &name);
    bool contains(const QWidget *editor) const;
    // Shows the drive's word: spin boxes and line edits show `shown`, a combo box selects the
    // item whose data is `drive` (none matching: no selection), a check box is checked for a
    // non-zero word. The editor then holds the drive's value, whatever it can display.
    void fill(QWidget *editor, quint32 drive, qint64 shown);
    void fill(QWidget *editor, quint32 drive) { fill(editor, drive, qint64(drive)); }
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

signals:
    void edited(QWidget *editor);

private:
    struct Field
    {
        QPointer<QWidget> editor;
        QString name;
        Origin origin = Unread;
        quint32 drive = 0;
        QString baseSheet;
        QString baseTip;
    };
    Field *find(const QWidget *editor);
    const Field *find(const QWidget *editor) const;
    void setOrigin(Field &f, Origin origin);
    void mark(Field &f);
    void empty(Field &f);
    void changed(QWidget *editor);
    // Runs `show` with edit tracking off.
    void quietly(const std::function<void()> &show);

    QList<Field> m_fields;
    int m_quiet = 0;
};
