/*
 * Gives one axis its own step view and ignores options, link states and timeouts.
 */
#include "functions/jog/guide/UserGuideAxisFunc.h"


UserGuideAxisFunc::UserGuideAxisFunc(uint8_t axis_, ZKTW::IFunction *owner_)
    : BaseAxisFunc(axis_, owner_, 300), m_view(new FSMConfigWidget)
{
}

UserGuideAxisFunc::~UserGuideAxisFunc()
{
    // A parent deletes the view itself, and the guarded pointer is null once that has happened.
    if (m_view && !m_view->parent())
        delete m_view;
}

QPointer<QWidget> UserGuideAxisFunc::widget()
{
    return m_view.data();
}

void UserGuideAxisFunc::applyOption(QString option)
{
    Q_UNUSED(option)
}

void UserGuideAxisFunc::slot_commuStateChanged(int commuState)
{
    Q_UNUSED(commuState)
}

void UserGuideAxisFunc::slot_appTimeout(int ms)
{
    Q_UNUSED(ms)
}
