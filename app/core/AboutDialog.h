#pragma once

#include "app/core/LogCell.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QTextBrowser;

namespace ZKapi {
class IApplication;
}

// Product name, build time, notice and the version history.
class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(ZKapi::IApplication *app, QWidget *parent = nullptr);

    // "Mmm dd yyyy hh:mm:ss" from the compiler's __DATE__ / __TIME__ texts.
    static QString buildTimeText(const char *date, const char *time);
    static QString versionLogPath();
    // The version history in a document; empty when it cannot be read or is refused unparsed
    // (nested too deep, entity definitions, too large).
    static QList<LogCell> readVersionLog(const QString &path);

public slots:
    void showVersionLog();

private:
    void setupUi();
    void loadVersionLog();

    QComboBox *m_versions = nullptr;
    QTextBrowser *m_changes = nullptr;
};
