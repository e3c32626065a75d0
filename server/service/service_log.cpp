/*
 * Writes one UTC-timestamped line to standard error, under a mutex so lines from different threads
 * never interleave, flushing each line at once.
 */
#include "service_log.h"

#include <QDateTime>
#include <cstdio>
#include <mutex>

void serviceLog(const QString &line)
{
    static std::mutex mutex;
    const QByteArray text = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' '
                            + line.toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(mutex);
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
