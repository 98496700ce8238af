/*
 * Runs the repeating scan timer that drives a subclass's slot_timeout, and on destruction stops it
 * and schedules the surviving drivers for deletion.
 */
#include "devicelib/transport/BaseDriverFactory.h"
#include "devicelib/transport/BaseCommuDriver.h"

#include <QTimer>

BaseDriverFactory::BaseDriverFactory(QObject *parent)
    : QObject(parent)
{
    scanTimer = new QTimer(this);
    scanTimer->setSingleShot(false);
    connect(scanTimer, &QTimer::timeout, this, &BaseDriverFactory::slot_timeout);
}

BaseDriverFactory::~BaseDriverFactory()
{
    scanTimer->stop();
    for (const QPointer<BaseCommuDriver> &d : qAsConst(drivers)) {
        if (d)
            d->deleteLater();
    }
}

void BaseDriverFactory::setScanEnable(bool on)
{
    // Calling this again with true is what makes a changed scanInterval take effect.
    if (on)
        scanTimer->start(config.scanInterval);
    else
        scanTimer->stop();
}
