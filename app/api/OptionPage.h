#pragma once

#include "app/api/IOption.h"

#include <QPointer>

namespace ZKapi {

class IApplication;

// Base of an options page: owns the page widget (created here, filled by the page's setup),
// answers the page's type, and keeps the application pointer. A page adds name(), load() and
// save(). Lives in the GUI thread.
class OptionPage : public IOption
{
    Q_OBJECT
public:
    OptionPage(IApplication *app, const QString &mimeType, QObject *parent = nullptr);
    ~OptionPage() override;

    QWidget *widget() override;
    QIcon icon() const override { return QIcon(); }
    QString mimeType() const override { return m_mimeType; }

protected:
    IApplication *app() const { return m_app; }

private:
    IApplication *m_app;
    QString m_mimeType;
    QPointer<QWidget> m_widget;
};

} // namespace ZKapi
