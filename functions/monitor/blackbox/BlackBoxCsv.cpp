/*
 * Saves a table widget as comma-separated text through a temporary file. write() opens a QSaveFile
 * by way of GuardedFile, streams the header line and the rows, and commits at the end, so the
 * target changes only on success. Missing headers or cells become empty fields, which keeps the
 * later columns in place.
 */
#include "functions/monitor/blackbox/BlackBoxCsv.h"

#include "platform/files/GuardedFile.h"

#include <QSaveFile>
#include <QTableWidget>
#include <QTextStream>

namespace {

QString flat(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QString headerText(const QTableWidgetItem *item)
{
    return item ? flat(item->text()) : QString();
}

} // namespace

namespace BlackBoxCsv {

bool write(const QString &fileName, const QTableWidget *table)
{
    QSaveFile file;
    if (!table || GuardedFile::openForSave(file, fileName, QIODevice::WriteOnly | QIODevice::Text) != GuardedFile::Status::Ok)
        return false;
    {
        QTextStream out(&file);
        out << " ,";
        for (int c = 0; c < table->columnCount(); ++c)
            out << headerText(table->horizontalHeaderItem(c)) << ",";
        out << "\n";
        for (int r = 0; r < table->rowCount(); ++r) {
            out << headerText(table->verticalHeaderItem(r)) << ",";
            for (int c = 0; c < table->columnCount(); ++c) {
                if (const QTableWidgetItem *item = table->item(r, c))
                    out << flat(item->text());
                out << ",";
            }
            out << "\n";
        }
        // Pushes the buffered text into the file first, so that status() also covers a write that
        // fails on the last piece.
        out.flush();
        if (out.status() != QTextStream::Ok)
            return GuardedFile::commitSave(file, false) == GuardedFile::Status::Ok; // drops the temporary
    }
    return GuardedFile::commitSave(file) == GuardedFile::Status::Ok;
}

} // namespace BlackBoxCsv
