/*
 * Prints a handle's destruction line through qDebug without added quotes.
 */
#include "msgbus/Handles.h"

#include <QDebug>

namespace QMsgSchedule::detail {

void logHandleDestroyed(const std::string &line)
{
    qDebug().noquote() << QString::fromStdString(line);
}

} // namespace QMsgSchedule::detail
