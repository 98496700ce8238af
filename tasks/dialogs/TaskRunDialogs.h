#pragma once

#include "devicelib/registers/S_BitOptionKey.h"

#include <QDialog>
#include <QGroupBox>
#include <QList>
#include <QStringList>

class FormFields;
class QAbstractButton;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class RegisterCell;

// The base of an editor a task makes for one of its settings; the settings dialog takes it
// into its layout (and so owns it).
class CustomSettingBox : public QGroupBox
{
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
    // Fills the editor from the present drive value of its register.
    virtual void loadFromCell() = 0;
    // The raw register value to write, from the editor's content.
    virtual quint32 settingValue() = 0;
};

// One bit field of one register with a value: an item of a task's run conditions (value =
// the wanted field value) or of its run settings (value = the chosen value after "确认").
// A field length of 0 means the whole register.
struct S_RegFieldValue
{
    RegisterCell *cell = nullptr; // not owned
    S_BitOptionKey field;
    quint32 value = 0;
    bool rangeEnabled = false;
    int rangeMin = 0;
    int rangeMax = 0;
    CustomSettingBox *customEditor = nullptr;
};

// The dialogs a task shows in its GUI-thread steps. They read register definitions and values
// and report the user's choice; they send nothing to the drive. Built on the stack and run
// with exec(): 1 for the accepting button, 0 for the other one and for closing the window.
//
// Threads: GUI thread only.

// Before a start: what the function does and what to watch out for.
class FunctionDescription : public QDialog
{
    Q_OBJECT
public:
    FunctionDescription(const QString &description, const QString &notes, QWidget *parent = nullptr);
    QPushButton *startButton() const { return m_startButton; }
    QPushButton *exitButton() const { return m_exitButton; }

private:
    QPushButton *m_startButton = nullptr;
    QPushButton *m_exitButton = nullptr;
};

// Before a start: register fields whose present value stands in the way of the run.
class FunctionCondition : public QDialog
{
    Q_OBJECT
public:
    FunctionCondition(const QList<S_RegFieldValue> &conditions, const QStringList &notes, QWidget *parent = nullptr);
};

// Before a start: the run's parameters. After acceptance every entry of `settings` holds the
// chosen value. A spin box or choice list the user left alone gives the drive's value back as
// it is, even one outside its range or choices. An editor whose content is no value of its
// register (unparsable text, a number that does not fit) refuses the acceptance with an error
// box and is set back to the present value: a bad entry never becomes a write of 0.
class FunctionSetting : public QDialog
{
    Q_OBJECT
public:
    explicit FunctionSetting(const QList<S_RegFieldValue> &settings, QWidget *parent = nullptr);

    QList<S_RegFieldValue> settings;

    // The editor of setting i: a CustomSettingBox, QComboBox, QDoubleSpinBox or QLineEdit.
    QWidget *editor(int i) const { return m_editors.value(i); }
    // Stores the chosen values and accepts; what "确认" does.
    void confirm();

    // Text of a register index: upper-case hexadecimal of at least three digits.
    static QString indexText(quint32 index);

private:
    // The value of setting i from its editor; false when the editor holds no valid value.
    bool valueOf(int i, quint32 *value) const;
    void reload(int i);

    QList<QWidget *> m_editors;
    FormFields *m_fields = nullptr;
};

// After a run: the registers the run changed, before (newest snapshot) and after.
class FunctionParamSave : public QDialog
{
    Q_OBJECT
public:
    explicit FunctionParamSave(const QList<RegisterCell *> &cells, QWidget *parent = nullptr);
    QTreeWidget *tree() const { return m_tree; }

private:
    QTreeWidget *m_tree = nullptr;
};

namespace taskdialogs {
// A horizontal button box with the accepting and the other button in the action role.
QDialogButtonBox *buttonBox(QDialog *dialog, const QString &acceptText, const QString &rejectText,
                            QPushButton **acceptButton = nullptr, QPushButton **rejectButton = nullptr);
} // namespace taskdialogs
