#include "app/options/OptionManager.h"

#include "app/core/AppMain.h"
#include "app/core/Translations.h"
#include "app/api/IApplication.h"
#include "app/api/IOption.h"
#include "app/api/IOptionFactory.h"
#include "app/options/OptionsWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>

namespace {

QString storedLanguage(ZKapi::IApplication *app)
{
    QSettings *s = app ? app->settings() : nullptr;
    return s ? s->value(QStringLiteral("General/Language")).toString() : QString();
}

} // namespace

OptionManager::OptionManager(QObject *parent) : ZKapi::IOptionManager(parent)
{
    qDebug() << "OptionManager::OptionManager"
             << "init complete";
}

OptionManager::~OptionManager()
{
    delete m_widget.data();
}

OptionsWidget *OptionManager::optionsWidget() const
{
    return m_widget.data();
}

bool OptionManager::attachApplication(ZKapi::IApplication *app)
{
    m_app = app;
    // The language the translations of this run were loaded with.
    m_startLanguage = storedLanguage(app);
    return true;
}

void OptionManager::addFactory(ZKapi::IOptionFactory *factory)
{
    m_factoryList.append(factory);
}

void OptionManager::removeFactory(ZKapi::IOptionFactory *factory)
{
    m_factoryList.removeOne(factory);
}

void OptionManager::notifyApplyOption(const QString &mimeType)
{
    slotApplyOption(mimeType);
}

void OptionManager::createWidget()
{
    m_widget = new OptionsWidget(m_app, m_app ? m_app->mainWindow() : nullptr);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize s = screen->size();
        m_widget->resize(qMin(s.width(), 900), qMin(s.height(), 600));
    }
    connect(m_widget.data(), &OptionsWidget::applyOption, this, &OptionManager::slotApplyOption);
    // Pages are made once per run; a factory added later joins at the next start.
    for (ZKapi::IOptionFactory *factory : qAsConst(m_factoryList)) {
        for (const QString &mime : factory->mimeTypes()) {
            if (ZKapi::IOption *page = factory->create(mime))
                m_widget->addOption(page);
        }
    }
}

void OptionManager::exec(const QString &mimeType)
{
    if (!m_widget)
        createWidget();
    QString current;
    if (m_app)
        current = m_app->globalValues().value(QLatin1String(kCurrentKey)).toString();
    if (!mimeType.isEmpty())
        current = mimeType;
    m_widget->execOption(current);
    if (m_app && m_widget)
        m_app->globalValues().insert(QLatin1String(kCurrentKey), m_widget->currentOption());
}

void OptionManager::exec()
{
    exec(QString());
}

void OptionManager::loadOption(const QString &opt)
{
    const QList<ZKapi::IOptionFactory *> factories = m_factoryList;
    for (ZKapi::IOptionFactory *factory : factories) {
        for (const QString &mime : factory->mimeTypes()) {
            if (mime == opt)
                slotApplyOption(opt);
        }
    }
}

void OptionManager::slotApplyOption(const QString &option)
{
    if (option == QLatin1String("option/app")) {
        // Only a change of the catalogs that run restarts: a first Apply that merely
        // writes the running language down must not.
        // The new instance reads everything this Apply wrote: the restart saves the settings
        // before it starts that instance.
        if (catalogLanguage(m_startLanguage) != catalogLanguage(storedLanguage(m_app)))
            QCoreApplication::exit(kRestartExitCode);
    }
    emit applyOption(option);
}
