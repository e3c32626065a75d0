#pragma once

#include <QDateTime>
#include <functional>

// The one source of the current time. Tests replace it to drive time
// instead of sleeping.
class Clock
{
public:
    static QDateTime now();
    static qint64 currentMSecsSinceEpoch();
    // Replaces the time source; an empty function restores the system clock.
    static void setSource(std::function<QDateTime()> source);
};
