#pragma once

// Answers the application's message boxes, file dialogs and modal windows for one test and
// keeps what was asked. While it lives no real modal dialog opens. GUI thread.
// Instances may end in any order (a rig replaced by `reset(new Rig)` builds the new one first):
// the newest living one answers, and the answers of the time before the first come back only
// when the last one ends.

#include "app/api/Dialogs.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

class DialogAnswers
{
public:
    DialogAnswers()
    {
        m_previousMessage = ZKapi::Dialogs::setMessageAnswer([this](const ZKapi::Dialogs::Message &m) {
            messages.append(m);
            if (!replies.isEmpty())
                return replies.takeFirst();
            if (m.defaultButton != QMessageBox::NoButton)
                return m.defaultButton;
            return m.buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Cancel;
        });
        m_previousFile = ZKapi::Dialogs::setFileAnswer([this](const ZKapi::Dialogs::FileRequest &r) {
            files.append(r);
            return fileReplies.isEmpty() ? QString() : fileReplies.takeFirst();
        });
        m_previousExec = ZKapi::Dialogs::setExecAnswer([this](QDialog *dialog) {
            ++execs;
            return onExec ? onExec(dialog) : int(QDialog::Rejected);
        });
        living().push_back(this);
    }
    ~DialogAnswers()
    {
        std::vector<DialogAnswers *> &all = living();
        const auto me = std::find(all.begin(), all.end(), this);
        if (me + 1 == all.end()) {
            ZKapi::Dialogs::setMessageAnswer(m_previousMessage);
            ZKapi::Dialogs::setFileAnswer(m_previousFile);
            ZKapi::Dialogs::setExecAnswer(m_previousExec);
        } else {
            // The next one took over our answers as its previous ones: it gets ours instead.
            DialogAnswers *next = *(me + 1);
            next->m_previousMessage = m_previousMessage;
            next->m_previousFile = m_previousFile;
            next->m_previousExec = m_previousExec;
        }
        all.erase(me);
    }
    DialogAnswers(const DialogAnswers &) = delete;
    DialogAnswers &operator=(const DialogAnswers &) = delete;

    // Texts of the boxes shown so far, as "title: text".
    QStringList shown() const
    {
        QStringList out;
        for (const auto &m : messages)
            out << m.title + QStringLiteral(": ") + m.text;
        return out;
    }

    QList<ZKapi::Dialogs::Message> messages;
    QList<ZKapi::Dialogs::FileRequest> files;
    int execs = 0;
    // Next answers to boxes; when none is queued, the box's default button (else Ok / Cancel).
    QList<QMessageBox::StandardButton> replies;
    QStringList fileReplies;
    // Gets each modal window before it would show; answers its result. None: rejected.
    std::function<int(QDialog *)> onExec;

private:
    static std::vector<DialogAnswers *> &living()
    {
        static std::vector<DialogAnswers *> all;
        return all;
    }

    ZKapi::Dialogs::MessageAnswer m_previousMessage;
    ZKapi::Dialogs::FileAnswer m_previousFile;
    ZKapi::Dialogs::ExecAnswer m_previousExec;
};
