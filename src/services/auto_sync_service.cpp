/*
 * Finds products whose sync flag is not 1 and pushes each through ApiService::syncProduct, storing
 * the flag with DatabaseService::updateSyncStatus after every accepted push so later passes skip
 * that row. pendingProducts() supplies both passes, in the order getProducts() returns them:
 * newest date first. syncPendingItems() logs and skips every failure. forceManualSync() counts
 * successes, keeps the last error text and builds a translated report.
 */
#include "services/auto_sync_service.h"

#include "l10n/app_locale_controller.h"
#include "services/database_service.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAutoSync, "boothmark.autosync")

namespace {
// Loads every product and keeps the ones isPending() accepts. A read failure comes out of the
// co_await as an exception.
QCoro::Task<QList<QVariantMap>> pendingProducts()
{
    const QList<QVariantMap> all = co_await DatabaseService::getProducts();
    QList<QVariantMap> pending;
    for (const QVariantMap &p : all) {
        if (AutoSyncService::isPending(p))
            pending.append(p);
    }
    co_return pending;
}
} // namespace

bool AutoSyncService::isPending(const QVariantMap &product)
{
    const QVariant synced = product.value(QStringLiteral("synced"));
    // This also covers a NULL column: select() leaves NULL values out of the row map, so the key
    // is simply absent.
    if (!synced.isValid() || synced.isNull())
        return true;
    bool ok = false;
    // Only 1 or the text "1" counts as synced. Values such as 0 or 2 are pending, and so is "yes",
    // because its conversion fails and leaves ok false.
    const int value = synced.toInt(&ok);
    return !ok || value != 1;
}

QCoro::Task<void> AutoSyncService::syncPendingItems()
{
    QList<QVariantMap> pending;
    try {
        // Unlike forceManualSync(), a failed read only logs and ends the pass.
        pending = co_await pendingProducts();
    } catch (const std::exception &e) {
        qCWarning(lcAutoSync).noquote() << QStringLiteral("AutoSync could not read products: ")
                                               + QString::fromUtf8(e.what());
        co_return;
    }
    for (const QVariantMap &product : pending) {
        const QString uuid = product.value(QStringLiteral("uuid")).toString();
        try {
            // A false result with no exception leaves the row pending and logs nothing. A
            // DatabaseError from updateSyncStatus() lands in the std::exception handler below.
            const bool ok = co_await ApiService::syncProduct(product);
            if (ok)
                co_await DatabaseService::updateSyncStatus(uuid);
        } catch (const SyncError &e) {
            qCInfo(lcAutoSync).noquote() << QStringLiteral("AutoSync failed for ") + uuid + QStringLiteral(": ")
                                                + e.text();
        } catch (const std::exception &e) {
            qCInfo(lcAutoSync).noquote() << QStringLiteral("AutoSync failed for ") + uuid + QStringLiteral(": ")
                                                + QString::fromUtf8(e.what());
        }
    }
}

QCoro::Task<QString> AutoSyncService::forceManualSync(ApiService::PushProgress onProgress, ItemProgress onItem)
{
    const QList<QVariantMap> pending = co_await pendingProducts();
    if (pending.isEmpty())
        co_return tr(QStringLiteral("All local items are already synced."));

    const int total = int(pending.size());
    int successes = 0;
    QString lastError;
    for (int i = 0; i < total; ++i) {
        const QVariantMap &product = pending.at(i);
        // Progress is reported before each push and is 1-based: three pending products give (1,3),
        // (2,3) and (3,3).
        if (onItem)
            onItem(i + 1, total);
        try {
            const bool ok = co_await ApiService::syncProduct(product, onProgress);
            if (ok) {
                co_await DatabaseService::updateSyncStatus(product.value(QStringLiteral("uuid")).toString());
                // A product is counted only after its flag is stored. A push whose status update
                // throws is recorded as the last error instead.
                ++successes;
            }
        } catch (const SyncError &e) {
            lastError = e.text();
        } catch (const std::exception &e) {
            lastError = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
        }
    }
    // Example: 3 pending with 2 counted gives "Synced 2/3 items." followed by the last caught
    // text. That text stays empty when the only failure was a false result.
    if (successes == total)
        co_return tr(QStringLiteral("Success! Synced ") + QString::number(successes)
                     + QStringLiteral(" items to Hostinger."));
    co_return tr(QStringLiteral("Synced ") + QString::number(successes) + QLatin1Char('/') + QString::number(total)
                 + QStringLiteral(" items.\nLast Error: ") + lastError);
}
