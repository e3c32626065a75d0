/*
 * Reads the platform clock once, then Qt's global generator, and joins both as decimal text.
 */
#include "services/id_service.h"

#include "platform/clock.h"

#include <QRandomGenerator>

QString IdService::generateUuid()
{
    const qint64 ms = Clock::currentMSecsSinceEpoch();
    const quint32 random = QRandomGenerator::global()->bounded(1000000u);
    return QString::number(ms) + QLatin1Char('-') + QString::number(random);
}
