#pragma once

#include "app/api/OptionPage.h"


struct ActionInfo;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTreeView;

// General options page: language, look, start-up switches and the shortcut table.
class AppOption : public ZKapi::OptionPage
{
    Q_OBJECT
public:
    AppOption(ZKapi::IApplication *app, QObject *parent = nullptr);

    QString name() const override;
    void save() override;
    void load() override;

    QStandardItemModel *shortcutModel() const { return m_keysModel; }
    // Scheme file work behind the export and import buttons; false when refused. `why`: the
    // cause of a failed export in the user's words, empty when unknown; of a refused import,
    // the line and what is wrong with it where a line is at fault.
    bool exportShortcutsTo(const QString &fileName, QString *why = nullptr);
    bool importShortcutsFrom(const QString &fileName, QString *why = nullptr);
    // The name an export writes to: ".kms" appended unless the suffix already is "kms".
    static QString schemeFileName(const QString &chosen);

public slots:
    void reloadShortcuts();
    void shortcutsChanaged(QStandardItem *item);
    void resetAllShortcuts();
    void resetShortcuts();
    void importShortcuts();
    void exportShortcuts();

private:
    void setupUi();
    QWidget *setupGeneralTab();
    QWidget *setupDisplayTab();
    QWidget *setupKeysTab();
    void fillLanguages();
    void fillIconFolders();
    void applyShortcuts();
    // The record of id in the contexts named contextName (the first that has it).
    ActionInfo *actionInfo(const QString &contextName, const QString &id) const;
    void applyStyleSheet(const QString &theme);
    QString schemeFolder() const;
    QString schemeFilter() const;
    void showError(const QString &title, const QString &text);
    // Calls fn(context name, id item, shortcut item) for every action row of the table.
    template <typename Fn>
    void forEachActionRow(Fn fn);

    QStandardItemModel *m_keysModel;

    QTabWidget *m_tabWidget = nullptr;
    QComboBox *m_langComboBox = nullptr;
    QComboBox *m_styleComboBox = nullptr;
    QCheckBox *m_toolWindowShortcutsCheckBox = nullptr;
    QComboBox *m_qssComboBox = nullptr;
    QCheckBox *m_customIconCheckBox = nullptr;
    QComboBox *m_iconPathComboBox = nullptr;
    QCheckBox *m_splashVisibleCheckBox = nullptr;
    QCheckBox *m_welcomeVisibleCheckBox = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    QTreeView *m_keysTreeView = nullptr;
    QCheckBox *m_standardCheckBox = nullptr;
};
