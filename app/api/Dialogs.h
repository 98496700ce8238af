#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace ZKapi {

// Message boxes, file dialogs and modal windows of every window go through here. By default
// the real modal dialog runs; a test installs an answerer instead and sees what was asked.
// GUI thread only.
class Dialogs
{
public:
    struct Message
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };
    enum class FileKind { Open, Save, Directory };
    struct FileRequest
    {
        FileKind kind = FileKind::Open;
        QString caption;
        QString dir;
        QString filter;
    };
    using MessageAnswer = std::function<QMessageBox::StandardButton(const Message &)>;
    using FileAnswer = std::function<QString(const FileRequest &)>;
    // Gets the dialog set up and not yet shown; answers what exec() would.
    using ExecAnswer = std::function<int(QDialog *)>;

    static QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                      QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    static QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter, QString *selectedFilter = nullptr);
    // A name without a suffix gets the chosen filter's (the answerer's too), so the open and
    // compare dialogs, which filter on it, find the file again.
    static QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                   const QString &filter, QString *selectedFilter = nullptr);
    static QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir);
    // Where a file dialog starts: folder when it is an existing folder, else the folder of the
    // last file chosen in a file dialog of this run, else the user's home; with fileName (the
    // name the dialog proposes) appended when given. Never a missing folder, which the dialog
    // would take for a file name.
    static QString startPath(const QString &folder, const QString &fileName = QString());

    // The suffix of a filter's first pattern ("INI 文件 (*.ini)" gives "ini"; full-width
    // parentheses too); of its first entry when it holds several (";;"). Empty for "*", "*.*"
    // or a filter without patterns.
    static QString filterSuffix(const QString &filter);
    // name with filterSuffix(filter) appended when its file name has no suffix; an empty name
    // (a cancelled dialog) stays empty.
    static QString withFilterSuffix(const QString &name, const QString &filter);
    // The filter as Qt's file dialog parses it: full-width parentheses around the patterns
    // become ASCII ones.
    static QString qtFilter(const QString &filter);

    // Runs a modal window (its own exec()).
    static int exec(QDialog *dialog);

    // Replace the answerers; an empty one brings the real dialogs back. Each returns the previous.
    static MessageAnswer setMessageAnswer(MessageAnswer answer);
    static FileAnswer setFileAnswer(FileAnswer answer);
    static ExecAnswer setExecAnswer(ExecAnswer answer);

private:
    static QMessageBox::StandardButton message(QWidget *parent, const Message &m);
    static QString file(QWidget *parent, const FileRequest &r, QString *selectedFilter);
    static QString askFile(QWidget *parent, const FileRequest &r, QString *selectedFilter);
};

} // namespace ZKapi
