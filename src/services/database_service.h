#pragma once

#include "services/database_error.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The local SQLite database "boothmark.db" in the support folder: products,
// the vendor directory, chat groups and chat messages.
//
// Every statement runs on one dedicated database thread that owns the
// connection; the operations await it, so nothing blocks the caller's event
// loop and the statements run in the order the operations were started.
// Records travel as maps from column name to value with SQLite's own types
// (qint64, double, QString); a null column is absent from the map.
//
// Product, vendor and group operations throw DatabaseError. Message
// operations never fail towards the caller: writes log and swallow errors,
// reads give an empty list.
//
// The background report process opens the same file. The database keeps a
// write-ahead log, so readers never wait for a writer, and a generous busy
// timeout makes a writer wait for the other side's write instead of failing
// with "database is locked".
// A file that is not an SQLite database is never deleted or overwritten:
// every operation fails with an error naming it until the user moves it away.
class DatabaseService
{
public:
    static constexpr int kSchemaVersion = 12;
    static constexpr int kBusyTimeoutMs = 30000;

    static QCoro::Task<void> saveNewEntry(QVariantMap product);
    // As saveNewEntry; first copies "created_at" into "date" when "date" is
    // absent (server records).
    static QCoro::Task<void> insertProduct(QVariantMap product);
    // Newest "date" first.
    static QCoro::Task<QList<QVariantMap>> getProducts();
    static QCoro::Task<void> deleteProduct(QString uuid);
    static QCoro::Task<void> updateSyncStatus(QString uuid);
    static QCoro::Task<void> forceResetSyncStatus();
    static QCoro::Task<QStringList> getUniqueVendors();

    static QCoro::Task<QList<QVariantMap>> getAllVendors();
    static QCoro::Task<void> addVendor(QVariantMap vendor);

    static QCoro::Task<void> createGroup(QString uuid, QString name, QString orgName, QString type);
    // The groups of the organisation and the public groups of every organisation.
    static QCoro::Task<QList<QVariantMap>> getGroups(QString orgName);

    static QCoro::Task<void> sendMessage(QVariantMap message); // logs and swallows
    // Newest first.
    static QCoro::Task<QList<QVariantMap>> getMessages(QString groupId);
    // "pending" and "failed" messages, oldest first.
    static QCoro::Task<QList<QVariantMap>> getUnsentMessages(QString groupId);
    static QCoro::Task<void> updateMessageStatus(QString uuid, QString status);

    // Closes the database and deletes its file; the next operation starts a
    // fresh, empty database. Failures are logged and swallowed. A file that
    // is not an SQLite database is left in place.
    static QCoro::Task<void> clearUserData();

    // True when the QSQLITE driver is available (start-up fails without it).
    static bool initialize();
    // The last open failure ("" when fine), naming the file, for the window to show.
    static QString openError();
    // Absolute path of the database file.
    static QString databasePath();
};
