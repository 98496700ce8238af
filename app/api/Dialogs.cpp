/*
 * Puts message boxes, file dialogs and modal windows behind static calls that either run the real
 * dialog or ask an installed answerer. The message functions differ in their icon and meet in
 * message(); the file functions meet in file(), which remembers the chosen folder and turns to
 * askFile() when no answerer is set. message() and exec() hold a ServedWait around the question,
 * so an ending from elsewhere overrides the answer. The answerers and the last folder are
 * function-local statics shared by all callers.
 */
#include "app/api/Dialogs.h"

#include "app/api/ServedWaits.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace ZKapi {

namespace {

// Returns a reference so that the setter can assign through it. The function starts empty, which
// selects the real dialog; fileAnswer() and execAnswer() work alike.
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

// The folder of the last file or folder chosen in any file dialog of this run.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

Dialogs::ExecAnswer &execAnswer()
{
    static Dialogs::ExecAnswer answer;
    return answer;
}

} // namespace

QMessageBox::StandardButton Dialogs::message(QWidget *parent, const Message &m)
{
    // A box opened while the project closes is not shown; one that a close, exit, link switch
    // or lost link ended answers Cancel, whatever was clicked afterwards.
    if (messageAnswer()) {
        // This wait gets no dialog, so ending it only sets the flag read after the answerer
        // returns.
        ServedWait wait;
        if (wait.ended())
            return QMessageBox::Cancel;
        const QMessageBox::StandardButton answer = messageAnswer()(m);
        return wait.ended() ? QMessageBox::Cancel : answer;
    }
    QMessageBox box(m.icon, m.title, m.text, m.buttons, parent);
    box.setDefaultButton(m.defaultButton);
    // Declared after the box, so the wait leaves the list of open waits before the box is
    // destroyed. The check after exec() catches a box closed by ServedWait::end(), where the
    // clicked button does not tell the result.
    ServedWait wait(ServedWait::kAnyDrive, &box);
    if (wait.ended() || box.exec() == -1 || wait.ended())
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

QString Dialogs::startPath(const QString &folder, const QString &fileName)
{
    QString start;
    // The remembered folder is tested too, as it may have been deleted since. With folder "/gone"
    // missing, "/data" remembered and fileName "a.ini", the result is "/data/a.ini".
    for (const QString &candidate : {folder, lastFolder()}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir()) {
            start = candidate;
            break;
        }
    }
    if (start.isEmpty())
        start = QDir::homePath();
    return fileName.isEmpty() ? start : QDir(start).filePath(fileName);
}

QString Dialogs::file(QWidget *parent, const FileRequest &r, QString *selectedFilter)
{
    const QString chosen = fileAnswer() ? fileAnswer()(r) : askFile(parent, r, selectedFilter);
    // Answerer results are remembered like real ones, and a cancelled dialog leaves the folder as
    // it was. A chosen file "/a/b/c.ini" stores "/a/b"; a chosen directory stores itself.
    if (!chosen.isEmpty())
        lastFolder() = r.kind == FileKind::Directory ? QFileInfo(chosen).absoluteFilePath()
                                                     : QFileInfo(chosen).absolutePath();
    return chosen;
}

QString Dialogs::askFile(QWidget *parent, const FileRequest &r, QString *selectedFilter)
{
    switch (r.kind) {
    case FileKind::Open:
        return QFileDialog::getOpenFileName(parent, r.caption, r.dir, qtFilter(r.filter), selectedFilter);
    case FileKind::Save: {
        QFileDialog dialog(parent, r.caption, r.dir, qtFilter(r.filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The dialog was given converted filters, so the caller's preselection needs the same
        // conversion to match one of them.
        if (selectedFilter && !selectedFilter->isEmpty())
            dialog.selectNameFilter(qtFilter(*selectedFilter));
        // The dialog itself adds the suffix, so its overwrite question names the real file.
        dialog.setDefaultSuffix(filterSuffix(dialog.selectedNameFilter()));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString &chosen) { dialog.setDefaultSuffix(filterSuffix(chosen)); });
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        if (selectedFilter)
            *selectedFilter = dialog.selectedNameFilter();
        return dialog.selectedFiles().value(0);
    }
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
    // A local copy receives the selected filter even when the caller passed no pointer, because
    // the suffix depends on it. An answerer is not handed this variable; if it stays empty, the
    // suffix comes from the first entry of the whole filter.
    QString chosen = selectedFilter ? *selectedFilter : QString();
    const QString name = file(parent, {FileKind::Save, caption, dir, filter}, &chosen);
    if (selectedFilter)
        *selectedFilter = chosen;
    return withFilterSuffix(name, chosen.isEmpty() ? filter : chosen);
}

QString Dialogs::qtFilter(const QString &filter)
{
    QString out = filter;
    // Matches a full-width pair only at the end of an entry, before ";;" or the end of the text,
    // so such parentheses inside a description stay. The second group puts the separator back.
    static const QRegularExpression fullWidth(QStringLiteral("\\s*\\x{FF08}([^\\x{FF08}\\x{FF09}]*)\\x{FF09}\\s*(;;|$)"));
    out.replace(fullWidth, QStringLiteral(" (\\1)\\2"));
    return out;
}

// Takes "Data (old) (*.dat *.bak);;All (*)" down to its first entry, then to the last parentheses,
// "*.dat *.bak", then to the first pattern, "*.dat", and returns "dat".
QString Dialogs::filterSuffix(const QString &filter)
{
    const QString first = qtFilter(filter).split(QStringLiteral(";;")).value(0).trimmed();
    // The patterns are in the last parentheses; a bare filter is its own pattern list.
    QString patterns = first;
    const int open = first.lastIndexOf(QLatin1Char('('));
    const int close = first.lastIndexOf(QLatin1Char(')'));
    if (open >= 0 && close > open)
        patterns = first.mid(open + 1, close - open - 1);
    const QString pattern = patterns.split(QRegularExpression(QStringLiteral("[\\s;]+")), Qt::SkipEmptyParts).value(0);
    if (!pattern.startsWith(QLatin1String("*.")))
        return QString();
    const QString suffix = pattern.mid(2);
    // A wildcard left in the suffix names no real ending: "*.*" leaves "*" and gives an empty
    // result, while "*.tar.gz" gives "tar.gz".
    if (suffix.isEmpty() || suffix.contains(QRegularExpression(QStringLiteral("[*?\\[\\]/]"))))
        return QString();
    return suffix;
}

// Looks at the file name alone, so a dot in a folder does not count: "/v1.2/report" with "(*.ini)"
// becomes "/v1.2/report.ini", while "report.v2" is returned unchanged.
QString Dialogs::withFilterSuffix(const QString &name, const QString &filter)
{
    const QString fileName = QFileInfo(name).fileName();
    // The file dialog's own rule: only a name without any dot gets the suffix.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('.')))
        return name;
    const QString suffix = filterSuffix(filter);
    return suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
}

QString Dialogs::getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return file(parent, {FileKind::Directory, caption, dir, QString()}, nullptr);
}

int Dialogs::exec(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    // As message(): not shown while the project closes, rejected once ended.
    ServedWait wait(ServedWait::kAnyDrive, dialog);
    if (wait.ended())
        return QDialog::Rejected;
    // The answerer is called inside the wait as well, so an ending during it turns even an
    // accepted result into Rejected.
    const int result = execAnswer() ? execAnswer()(dialog) : dialog->exec();
    return wait.ended() ? int(QDialog::Rejected) : result;
}

Dialogs::MessageAnswer Dialogs::setMessageAnswer(MessageAnswer answer)
{
    // Copied before the new answerer is moved in, so the caller can put the previous one back
    // later.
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
