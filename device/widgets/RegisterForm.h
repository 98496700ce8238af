#pragma once

#include "device/widgets/FormFields.h"

#include <QHash>
#include <QPair>

class CommuNode;
class RegisterCell;

// A settings form whose editors stand for registers or bit fields of them: every good read of a
// register (drive-value state 2) fills its editors; a write (state 4) or a failed read leaves
// them; a register whose state drops to 0 (drive gone) empties the editors the user did not
// edit. The form asks the drive for its registers when it starts following a link
// and each time that link comes online, and can read what is still missing before a write.
// A write takes words(): each register's last word from the drive with the edited fields put
// in, so bits no editor shows and fields nobody edited go back as the drive gave them. A read
// that lands after an edit fills the other fields and keeps the edited one over the new word.
// GUI thread; cell changes arrive queued from the node's thread; readMissing waits in it.
class RegisterForm : public FormFields
{
    Q_OBJECT
public:
    explicit RegisterForm(QObject *parent = nullptr);
    ~RegisterForm() override;

    // Binds the editor to bits [start, start + length) of the register (length 0: all of it).
    void bind(QWidget *editor, RegisterCell *cell, const QString &name, int start = 0, int length = 0);
    // Drops every binding and editor (the editors stay as they are).
    void clear();
    // The bound registers, each once, in binding order.
    QList<RegisterCell *> cells() const;

    // Reads the registers now (when online, without waiting) and whenever the link comes online.
    void follow(CommuNode *node);
    void requestRead();
    // Waited read of the registers that have an unread editor (or a bit field whose register was
    // never read); true when none is left.
    bool readMissing(int waitMs);
    // readMissing in two halves, for a read made elsewhere (a worker): the registers it would
    // read now, then their answers taken into the editors; takeRead answers true when no
    // editor lacks a value.
    QList<RegisterCell *> missingCells() const;
    bool takeRead(const QList<RegisterCell *> &cells);
    // Every editor whose register the drive gave a good value shows it, edits dropped: after a
    // read the user asked for.
    void showDriveValues();
    // The drive took these words (a write of words() that succeeded): they are its values now,
    // and the editors that show them hold the drive's values again.
    void wordsWritten(const QList<QPair<RegisterCell *, quint32>> &written);

    // The editor's field as it would be written, masked to its width; nothing when unread or
    // not a number (*bad) or too wide for its field (*bad).
    std::optional<quint32> fieldValue(const QWidget *editor, bool *bad = nullptr) const;
    // (register, word) in binding order. Empty with *missing (names of unread editors) or *bad
    // (names of entries that are no number or too wide) filled when any is.
    QList<QPair<RegisterCell *, quint32>> words(QStringList *missing, QStringList *bad = nullptr) const;

    // The raw word as the number an editor shows: negative for a signed register.
    static qint64 shownNumber(const RegisterCell *cell, quint32 raw);

private:
    struct Binding
    {
        QWidget *editor = nullptr;
        RegisterCell *cell = nullptr;
        int start = 0;
        int length = 0; // bits
    };
    static quint32 maskOf(const Binding &b);
    bool lacksValue(const Binding &b) const;
    void onCellChanged(RegisterCell *cell);
    void fillFrom(const Binding &b, quint32 word);

    QList<Binding> m_bindings;
    QHash<RegisterCell *, quint32> m_words; // last word the drive gave
    QPointer<CommuNode> m_node;
    QMetaObject::Connection m_linkConnection;
};
