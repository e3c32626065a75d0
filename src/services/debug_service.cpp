/*
 * Keeps the diagnostic log in memory as a newest-first list capped at kMaxEntries, mirrors every
 * line to the Qt logging category, and notifies viewers through entriesChanged whenever the list
 * is replaced. The only disk write is exportLog, which turns the list oldest first, saves it
 * atomically and hands the file to the share service.
 */
#include "services/debug_service.h"

#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/share_service.h"

#include <QLoggingCategory>
#include <QSaveFile>

Q_LOGGING_CATEGORY(lcDebugLog, "boothmark.debuglog")

DebugService &DebugService::instance()
{
    // Allocated once on first use and never deleted, so the same instance serves every later call.
    static DebugService *s = new DebugService();
    return *s;
}

void DebugService::log(const QString &tag, const QString &message)
{
    qCInfo(lcDebugLog).noquote() << "[" + tag + "] " + message;
    const QString time = Clock::now().toString(QStringLiteral("HH:mm:ss"));
    // Works on a copy, then swaps it in; at 200 entries a new line makes 201 and the oldest, which
    // sits last, is dropped.
    QStringList next = instance()._entries;
    next.prepend(QLatin1Char('[') + time + QStringLiteral("][") + tag + QStringLiteral("] ") + message);
    if (next.size() > kMaxEntries)
        next.removeLast();
    // Each log call emits entriesChanged with the whole list.
    instance().setEntries(std::move(next));
}

void DebugService::clear()
{
    setEntries({});
}

void DebugService::setEntries(QStringList entries)
{
    _entries = std::move(entries);
    emit entriesChanged(_entries);
}

QString DebugService::exportPath()
{
    return AppPaths::tempDir() + QStringLiteral("/boothmark_debug_log.txt");
}

QCoro::Task<void> DebugService::exportLog()
{
    // Reverses the newest-first list so the exported file reads in time order.
    QStringList oldestFirst(_entries.crbegin(), _entries.crend());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any earlier file intact.
    QSaveFile file(exportPath());
    if (!file.open(QIODevice::WriteOnly)) {
        log(QStringLiteral("EXPORT"), QStringLiteral("Failed to export log: ") + file.errorString());
        co_return;
    }
    file.write(oldestFirst.join(QLatin1Char('\n')).toUtf8());
    if (!file.commit()) {
        log(QStringLiteral("EXPORT"), QStringLiteral("Failed to export log: ") + file.errorString());
        co_return;
    }
    const QString error = co_await ShareService::shareFile(exportPath(), QStringLiteral("Boothmark Debug Log"));
    if (!error.isEmpty())
        log(QStringLiteral("EXPORT"), QStringLiteral("Failed to export log: ") + error);
}
