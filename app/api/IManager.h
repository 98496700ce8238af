#pragma once

#include <QObject>

namespace ZKapi {

class IApplication;

// Common base of the action, tool-window and option managers.
class IManager : public QObject
{
    Q_OBJECT
public:
    explicit IManager(QObject *parent = nullptr) : QObject(parent) {}
    virtual bool attachApplication(IApplication *app)
    {
        m_app = app;
        return true;
    }
    virtual IApplication *application() const { return m_app; }

protected:
    IApplication *m_app = nullptr;
};

} // namespace ZKapi
