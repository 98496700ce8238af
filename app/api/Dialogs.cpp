#include "app/api/Dialogs.h"

#include <QDialog>
#include <QFileDialog>

namespace ZKapi {

namespace {

Dialogs::MessageAnswer &messageAnswer()
{
    static Dialogs::MessageAnswer answer;
    return answer;
}

Dialogs::FileAnswer &fileAnswer()
{
    static Dialogs::FileAnswer answer;
    return answer;
}

Dialogs::ExecAnswer &execAnswer()
{
    static Dialogs::ExecAnswer answer;
    return answer;
}

} // namespace

QMessageBox::StandardButton Dialogs::message(QWidget *parent, const Message &m)
{
    if (messageAnswer())
        return messageAnswer()(m);
    QMessageBox box(m.icon, m.title, m.text, m.buttons, parent);
    box.setDefaultButton(m.defaultButton);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

QMessageBox::StandardButton Dialogs::information(QWidget *parent, const QString &title, const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton)
{
    return message(parent, {QMessageBox::Information, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton Dialogs::warning(QWidget *parent, const QString &title, const QString &text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    return message(parent, {QMessageBox::Warning, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton Dialogs::critical(QWidget *parent, const QString &title, const QString &text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return message(parent, {QMessageBox::Critical, title, text, buttons, defaultButton});
}

QMessageBox::StandardButton Dialogs::question(QWidget *parent, const QString &title, const QString &text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    return message(parent, {QMessageBox::Question, title, text, buttons, defaultButton});
}

QString Dialogs::file(QWidget *parent, const FileRequest &r, QString *selectedFilter)
{
    if (fileAnswer())
        return fileAnswer()(r);
    switch (r.kind) {
    case FileKind::Open:
        return QFileDialog::getOpenFileName(parent, r.caption, r.dir, r.filter, selectedFilter);
    case FileKind::Save:
        return QFileDialog::getSaveFileName(parent, r.caption, r.dir, r.filter, selectedFilter);
    case FileKind::Directory:
        return QFileDialog::getExistingDirectory(parent, r.caption, r.dir);
    }
    return QString();
}

QString Dialogs::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                                 QString *selectedFilter)
{
    return file(parent, {FileKind::Open, caption, dir, filter}, selectedFilter);
}

QString Dialogs::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                                 QString *selectedFilter)
{
    return file(parent, {FileKind::Save, caption, dir, filter}, selectedFilter);
}

QString Dialogs::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return file(parent, {FileKind::Directory, caption, dir, QString()}, nullptr);
}

int Dialogs::exec(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    if (execAnswer())
        return execAnswer()(dialog);
    return dialog->exec();
}

Dialogs::MessageAnswer Dialogs::setMessageAnswer(MessageAnswer answer)
{
    MessageAnswer previous = messageAnswer();
    messageAnswer() = std::move(answer);
    return previous;
}

Dialogs::FileAnswer Dialogs::setFileAnswer(FileAnswer answer)
{
    FileAnswer previous = fileAnswer();
    fileAnswer() = std::move(answer);
    return previous;
}

Dialogs::ExecAnswer Dialogs::setExecAnswer(ExecAnswer answer)
{
    ExecAnswer previous = execAnswer();
    execAnswer() = std::move(answer);
    return previous;
}

} // namespace ZKapi
