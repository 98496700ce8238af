#pragma once

// What the batch transfer's progress dialog showed, for tests that answer its modal run with
// DialogAnswers: the answerer waits until the transfer has ended and keeps the dialog's state.
// GUI thread.

#include "app/api/Theme.h"
#include "tests/support/DialogAnswers.h"

#include <QColor>
#include <QDialog>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QtTest>

#include <functional>

struct TransferShown
{
    QString title;
    QStringList lines;        // the log's paragraphs
    QList<QColor> colours;    // colour the window chose for each paragraph (invalid: none set)
    QList<QColor> shownColours; // the foreground drawn: the chosen one, or its readable shade
    QStringList unreadable;   // coloured paragraphs below 4.5:1 on the theme's background
    int progress = -1;
    int maximum = -1;
    bool ended = false;       // the close button was shown
    bool cancelShown = true;
    bool scrolledToEnd = false; // the log's last line is in sight
    int scrollRange = 0;

    int indexOf(const QString &line) const { return lines.indexOf(line); }
    QColor colourOf(const QString &line) const
    {
        const int i = lines.indexOf(line);
        return i < 0 ? QColor() : colours.at(i);
    }
};

inline TransferShown readTransferDialog(QDialog *dialog)
{
    TransferShown shown;
    shown.title = dialog->windowTitle();
    auto *browser = dialog->findChild<QTextBrowser *>(QStringLiteral("textBrowser"));
    auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("progressBar"));
    auto *close = dialog->findChild<QPushButton *>(QStringLiteral("pushButton_close"));
    auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("pushButton_canncel"));
    if (browser) {
        for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next()) {
            shown.lines << b.text();
            QColor colour;
            QColor drawn;
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.hasProperty(QTextFormat::ForegroundBrush)) {
                    drawn = f.foreground().color();
                    colour = ownTextColour(f).isValid() ? ownTextColour(f) : drawn;
                }
            }
            shown.colours << colour;
            shown.shownColours << drawn;
            const QColor background = themeColor(appQssTheme(), 24);
            const int hues = qAbs(drawn.hslHue() - colour.hslHue());
            if (drawn.isValid() && !b.text().trimmed().isEmpty() &&
                (contrastRatio(drawn, background) < 4.5 || qMin(hues, 360 - hues) > 3))
                shown.unreadable << QStringLiteral("%1: %2 on %3").arg(b.text(), drawn.name(), background.name());
        }
    }
    if (browser)
    {
        shown.scrolledToEnd = browser->verticalScrollBar()->value() == browser->verticalScrollBar()->maximum();
        shown.scrollRange = browser->verticalScrollBar()->maximum();
    }
    if (bar) {
        shown.progress = bar->value();
        shown.maximum = bar->maximum();
    }
    shown.ended = close && !close->isHidden();
    shown.cancelShown = cancel && !cancel->isHidden();
    return shown;
}

// Waits (processing events) until the dialog's transfer has ended; false on time-out.
inline bool waitTransferEnd(QDialog *dialog, int timeoutMs = 30000)
{
    auto *close = dialog->findChild<QPushButton *>(QStringLiteral("pushButton_close"));
    QElapsedTimer t;
    t.start();
    while (close && close->isHidden() && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    // The end's own texts arrive with the finished signal, after the button.
    QCoreApplication::processEvents();
    return close && !close->isHidden();
}

// Makes every modal run a transfer dialog that is answered once the transfer ended; `during`
// runs first (while the transfer is still going) when given. Other modal windows go to `other`.
inline void answerTransfers(DialogAnswers &answers, QList<TransferShown> *out,
                            std::function<void(QDialog *)> during = {},
                            std::function<int(QDialog *)> other = {})
{
    answers.onExec = [out, during, other](QDialog *dialog) {
        if (dialog->objectName() != QLatin1String("ParamDldDelegate"))
            return other ? other(dialog) : int(QDialog::Rejected);
        if (during)
            during(dialog);
        waitTransferEnd(dialog);
        out->append(readTransferDialog(dialog));
        return int(QDialog::Accepted);
    };
}
