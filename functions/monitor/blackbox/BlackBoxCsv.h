#pragma once

#include <QString>

class QTableWidget;

// Writes a table as the black box's comma-separated text: a header " ," with every column title
// followed by a comma, then per row its title and every cell, each followed by a comma; line
// breaks inside texts become blanks. Text mode (the platform's line end) in the locale's
// encoding without byte-order mark. The file is replaced only once it was written whole, so a
// failed save leaves an existing file as it was. GUI thread (reads the table).
namespace BlackBoxCsv {

// False when the file could not be saved; GuardedFile::lastFailure() then says why.
bool write(const QString &fileName, const QTableWidget *table);

} // namespace BlackBoxCsv
