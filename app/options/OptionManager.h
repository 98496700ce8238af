#pragma once

#include "app/api/IOptionManager.h"

#include <QPointer>

class OptionsWidget;

// The options dialog with the pages of every registered factory.
class OptionManager : public ZKapi::IOptionManager
{
    Q_OBJECT
public:
    explicit OptionManager(QObject *parent = nullptr);
    ~OptionManager() override;

    bool attachApplication(ZKapi::IApplication *app) override;
    void addFactory(ZKapi::IOptionFactory *factory) override;
    void removeFactory(ZKapi::IOptionFactory *factory) override;
    QList<ZKapi::IOptionFactory *> factoryList() const override { return m_factoryList; }
    void notifyApplyOption(const QString &mimeType) override;

    // Null until the first exec.
    OptionsWidget *optionsWidget() const;
    QString startLanguage() const { return m_startLanguage; }

    static constexpr const char *kCurrentKey = "optionmanager/current";

public slots:
    void exec(const QString &mimeType) override;
    void exec();
    void loadOption(const QString &opt);
    void slotApplyOption(const QString &option);

private:
    void createWidget();

    // Guarded: the dialog is a child of the main window, which may go first.
    QPointer<OptionsWidget> m_widget;
    QList<ZKapi::IOptionFactory *> m_factoryList;
    QString m_startLanguage;
};
