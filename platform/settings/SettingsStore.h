#pragma once

#include "platform/settings/IniSave.h"
#include "platform/settings/SettingsWriter.h"

#include <QSettings>
#include <QVariantMap>

#include <functional>
#include <memory>

// The application's settings as the program reads and changes them: a QSettings held in memory
// only. QSettings writes its file by itself after changes (from the event loop) and when it is
// deleted, and a full disk leaves that write empty or cut without a word; this one is named after
// a compiled-in resource that holds no file, so those writes find nothing they could write and
// end at once (status() then reads AccessError, which means nothing here). The INI file is
// written by its saves alone, through the file's SettingsWriter: the changes since the last save
// applied to the file as it is then, on the writer's thread, so that neither the lock another
// process holds nor the disk holds the store's thread. One save runs at a time; changes made
// meanwhile go into the next one. Other threads may read the live values through a QSettings
// of their own on fileName(). Lives in the thread that made it (the GUI thread).
class SettingsStore : public QSettings
{
public:
    // The values of `iniFile` (checked by IniGuard beforehand); empty: kept in memory only.
    explicit SettingsStore(const QString &iniFile, QObject *parent = nullptr);
    ~SettingsStore() override;

    // The INI file the settings are saved to; empty when they are kept in memory only.
    QString file() const { return m_file; }
    // Whether the file can be written, as far as the file system tells without writing.
    bool fileWritable() const;
    // Starts saving what changed since the file was read or last saved, and returns at once.
    // The outcome goes to the save handler from the event loop. A save failed because another
    // process held the lock is tried again after a second, any other failed one after a while
    // and at the next save.
    void saveInBackground();
    // Saves what changed and waits for the outcome (a save under way first): the writer's
    // result, or an ok one when nothing changed. On failure the file stays as it was and the
    // changes stay unsaved for the next save. Blocks up to the writer's lock wait.
    IniSave::Result save();
    // Waits up to `ms` until every change made so far has been saved, or a save failed; true
    // when nothing is left unsaved.
    bool waitSaved(int ms);
    // The keys whose change (or removal) the file does not hold yet.
    QStringList unsavedKeys() const;
    // Called where QSettings would write by itself: after changes, from the event loop.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }
    // Called with each save's outcome, in the store's thread.
    void setSaveHandler(std::function<void(const IniSave::Result &)> handler) { m_onSaved = std::move(handler); }

protected:
    bool event(QEvent *event) override;

private:
    struct Running;
    // What changed since the last save: keys set (their values) and keys removed.
    void changes(QVariantMap &set, QStringList &removed) const;
    // Starts a save of `set` and `removed`.
    void start(const QVariantMap &set, const QStringList &removed);
    // Takes the outcome of the save under way when it is there: true when it took one.
    bool collect();
    void retryLater(int ms);

    QString m_file;
    // The file's entries and bytes as last read or saved.
    QVariantMap m_saved;
    QByteArray m_savedBytes;
    std::function<void()> m_changed;
    std::function<void(const IniSave::Result &)> m_onSaved;
    std::shared_ptr<SettingsWriter> m_writer;
    std::unique_ptr<Running> m_running;
    // Lets the writer's thread post to the store only while it lives.
    struct Post;
    std::shared_ptr<Post> m_post;
    bool m_retrying = false;
};
