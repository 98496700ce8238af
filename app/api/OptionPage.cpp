#include "app/api/OptionPage.h"

#include <QWidget>

namespace ZKapi {

OptionPage::OptionPage(IApplication *app, const QString &mimeType, QObject *parent)
    : IOption(parent), m_app(app), m_mimeType(mimeType), m_widget(new QWidget)
{
}

QWidget *OptionPage::widget()
{
    return m_widget.data();
}

OptionPage::~OptionPage()
{
    // The dialog may have re-parented the page; it goes with the page either way.
    delete m_widget.data();
}

} // namespace ZKapi
