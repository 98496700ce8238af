/*
 * Formats a drive's identity into a single label at construction; a changed record needs a new
 * widget.
 */
#include "device/build/DeviceSimpleInfo.h"

#include <QLabel>
#include <QVBoxLayout>

DeviceSimpleInfo::DeviceSimpleInfo(S_ServoBaseInfo info)
{
    resize(502, 55);
    auto *layout = new QVBoxLayout(this);
    label = new QLabel(summary(info), this);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label);
}

QString DeviceSimpleInfo::summary(const S_ServoBaseInfo &info)
{
    // The casts to quint32 keep a minus sign out of the hex text; firmware 0xb001 shows as B001.
    return QStringLiteral("ServoID: 0x%1;   AxisNum: %2  Version:%3  Controller:%4")
        .arg(QString::number(quint32(info.servoModelId), 16))
        .arg(info.axisNum)
        .arg(QString::number(quint32(info.firmVersion), 16).toUpper())
        .arg(info.controllerName);
}
