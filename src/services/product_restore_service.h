#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

// Brings products that the service holds and this computer lacks into the
// local database (after sign-in, on the gallery's server reload and in the
// cloud restore). Local rows are never changed, also when the service holds
// a newer version; a restored row keeps the "synced" value the service sent.
class ProductRestoreService
{
public:
    // Inserts, in the list's order, every product whose "uuid" is not yet a
    // local row, and returns how many were inserted. Products without a uuid
    // are skipped (they could never be matched again and would pile up), and
    // a uuid listed twice is inserted once. Database errors propagate
    // (DatabaseError).
    static QCoro::Task<int> restoreMissing(QList<QVariantMap> serverProducts);
    // restoreMissing() of ApiService::getUserProducts(email).
    static QCoro::Task<int> restoreForUser(QString email);
    // restoreMissing() of ApiService::getAllProducts() (the organisation's products).
    static QCoro::Task<int> restoreAll();
};
