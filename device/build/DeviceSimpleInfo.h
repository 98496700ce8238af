#pragma once

#include "devicelib/records/S_ServoBaseInfo.h"

#include <QWidget>

class QLabel;

// One line that sums up a chosen drive in the project build window. GUI thread.
class DeviceSimpleInfo : public QWidget
{
    Q_OBJECT
public:
    explicit DeviceSimpleInfo(S_ServoBaseInfo info);

    static QString summary(const S_ServoBaseInfo &info);
    QLabel *label = nullptr;
};
