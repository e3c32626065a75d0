/*
 * Merges a product list from the service into the local database by uuid. restoreForUser and
 * restoreAll each fetch a list and hand it to restoreMissing. That function reads all local rows
 * once, then inserts unknown uuids one at a time, awaiting each insert before the next.
 */
#include "services/product_restore_service.h"

#include "services/api_service.h"
#include "services/database_service.h"

#include <QSet>

QCoro::Task<int> ProductRestoreService::restoreMissing(QList<QVariantMap> serverProducts)
{
    const QList<QVariantMap> local = co_await DatabaseService::getProducts();
    QSet<QString> known;
    for (const QVariantMap &row : local)
        known.insert(row.value(QStringLiteral("uuid")).toString());

    int inserted = 0;
    for (const QVariantMap &product : serverProducts) {
        const QString uuid = product.value(QStringLiteral("uuid")).toString();
        if (uuid.isEmpty() || known.contains(uuid))
            continue;
        co_await DatabaseService::insertProduct(product);
        // Adding the uuid right after its insert makes a later duplicate in the same list skip.
        known.insert(uuid);
        ++inserted;
    }
    co_return inserted;
}

QCoro::Task<int> ProductRestoreService::restoreForUser(QString email)
{
    QList<QVariantMap> products = co_await ApiService::getUserProducts(email);
    co_return co_await restoreMissing(std::move(products));
}

QCoro::Task<int> ProductRestoreService::restoreAll()
{
    QList<QVariantMap> products = co_await ApiService::getAllProducts();
    co_return co_await restoreMissing(std::move(products));
}
