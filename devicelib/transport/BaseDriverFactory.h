#pragma once

#include "devicelib/records/S_DriverConfig.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

class BaseCommuDriver;
class QTimer;

// Finds the drives on one kind of link, keeps one driver per drive keyed by a fresh
// QUuid, and after every scan reports the drivers that came and went.
class BaseDriverFactory : public QObject
{
    Q_OBJECT
public:
    explicit BaseDriverFactory(QObject *parent = nullptr);
    ~BaseDriverFactory() override;

    const QHash<QUuid, QPointer<BaseCommuDriver>> &getDriverHash() const { return drivers; }
    CommuIF::S_DriverConfig getConfig() const { return config; }

public slots:
    virtual void setScanEnable(bool on);
    virtual void setConfig(CommuIF::S_DriverConfig cfg) = 0;
    virtual void slot_timeout() = 0;

signals:
    void signal_availableDriverChanged(QList<QUuid> newIDList, QList<QUuid> rmIDList);

protected:
    QTimer *scanTimer = nullptr;
    CommuIF::S_DriverConfig config;
    QHash<QUuid, QPointer<BaseCommuDriver>> drivers;
    QList<QUuid> newIDList;
    QList<QUuid> rmIDList;
};
