#pragma once

#include "platform/settings/IniSave.h"

#include <QSettings>
#include <QVariantMap>

#include <functional>

// The application's settings as the program reads and changes them: a QSettings held in memory
// only. QSettings writes its file by itself after changes (from the event loop) and when it is
// deleted, and a full disk leaves that write empty or cut without a word; this one is named after
// a compiled-in resource that holds no file, so those writes find nothing they could write and
// end at once (status() then reads AccessError, which means nothing here). The INI file is
// written by save() alone, through IniSave: the changes since the last save applied to the file
// as it is then. Other threads may read the live values through a QSettings of their own on
// fileName(). Lives in the thread that made it (the GUI thread).
class SettingsStore : public QSettings
{
public:
    // The values of `iniFile` (checked by IniGuard beforehand); empty: kept in memory only.
    explicit SettingsStore(const QString &iniFile, QObject *parent = nullptr);

    // The INI file the settings are saved to; empty when they are kept in memory only.
    QString file() const { return m_file; }
    // Whether the file can be written, as far as the file system tells without writing.
    bool fileWritable() const;
    // Writes what changed since the file was read or last saved (nothing when nothing did).
    // On failure the file stays as it was and the changes stay unsaved for the next save.
    IniSave::Result save();
    // Called where QSettings would write by itself: after changes, from the event loop.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

protected:
    bool event(QEvent *event) override;

private:
    QString m_file;
    // The file's entries and bytes as last read or saved.
    QVariantMap m_saved;
    QByteArray m_savedBytes;
    std::function<void()> m_changed;
};
