#include "support/test_env.h"

#include "services/database_service.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace {
using Rows = QList<QVariantMap>;

// Runs a task to completion. A DatabaseError fails the test function instead
// of hanging it (QCoro's waitFor never returns when its task throws).
template <typename T>
QCoro::Task<std::optional<T>> guarded(QCoro::Task<T> task)
{
    // The await sits inside the try so the exception is caught within a coroutine that then
    // finishes normally, which lets waitFor return.
    try {
        co_return co_await task;
    } catch (const DatabaseError &e) {
        // Logs the message so the failure recorded by `wait` has its cause in the output.
        qWarning("unexpected DatabaseError: %s", qPrintable(e.message()));
    }
    co_return std::nullopt;
}

QCoro::Task<bool> guardedVoid(QCoro::Task<void> task)
{
    try {
        co_await task;
        co_return true;
    } catch (const DatabaseError &e) {
        qWarning("unexpected DatabaseError: %s", qPrintable(e.message()));
    }
    co_return false;
}

// Runs a task through the guarded coroutines. QTest::qFail records a failure but does not leave
// the calling test function, so for value tasks a default-constructed T is returned and the test
// carries on, usually failing its next comparison.
template <typename T>
T wait(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        if (!QCoro::waitFor(guardedVoid(std::move(task))))
            QTest::qFail("operation failed", __FILE__, __LINE__);
    } else {
        std::optional<T> value = QCoro::waitFor(guarded(std::move(task)));
        if (!value)
            QTest::qFail("operation failed", __FILE__, __LINE__);
        return value.value_or(T{});
    }
}

// The date is added only when given, so callers without one leave the key absent and the service
// chooses what to store.
QVariantMap product(const QString &uuid, const QString &name, const QString &date = QString())
{
    QVariantMap p;
    p.insert(QStringLiteral("uuid"), uuid);
    p.insert(QStringLiteral("name"), name);
    if (!date.isEmpty())
        p.insert(QStringLiteral("date"), date);
    return p;
}

// Returns every stored product as a map per row, via `wait`.
Rows products()
{
    return wait(DatabaseService::getProducts());
}

// A row without the key yields an empty string, because the missing QVariant converts to "". The
// sync test relies on this to show NULL as "".
QStringList column(const Rows &rows, const QString &key)
{
    QStringList out;
    for (const QVariantMap &r : rows)
        out << r.value(key).toString();
    return out;
}

// A second connection to the same file, as another process would have.
class SideConnection
{
public:
    // The shared counter gives each instance a distinct connection name (side-1, side-2, …), since
    // Qt replaces a connection that is added under an existing name. Failing to open aborts the
    // whole run with qFatal.
    explicit SideConnection(const QString &path)
        : _name(QStringLiteral("side-%1").arg(++counter()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("side connection failed");
    }
    // The handle lives in its own scope so it is destroyed before removeDatabase; otherwise Qt
    // warns that the connection is still in use.
    ~SideConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(_name);
            db.close();
        }
        QSqlDatabase::removeDatabase(_name);
    }
    // On failure, the SQL and the driver error are logged, so a failed setup step shows its cause
    // next to the QVERIFY.
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(_name));
        const bool ok = q.exec(sql);
        if (!ok)
            qWarning() << sql << q.lastError().text();
        return ok;
    }
    // Returns the first column of the first row. An invalid QVariant comes back when the query
    // fails or returns no rows, and it reads as 0 through toInt.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(_name));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }
    QStringList columns(const QString &table)
    {
        QSqlQuery q(QSqlDatabase::database(_name));
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        QStringList names;
        while (q.next())
            names << q.value(1).toString();
        return names;
    }

private:
    // A function-local static shared by every instance, so names stay unique across tests for the
    // life of the process.
    static int &counter()
    {
        static int n = 0;
        return n;
    }
    QString _name;
};

// The DatabaseError message of a task, "" when it succeeds. (QCoro's
// waitFor never returns when the task throws, so the error is caught in a
// coroutine of our own.)
template <typename T>
QCoro::Task<QString> catchError(QCoro::Task<T> task)
{
    // Awaits inside the try and returns the error text, or an empty string on success, so the
    // coroutine itself never throws.
    try {
        co_await task;
    } catch (const DatabaseError &e) {
        co_return e.message();
    }
    co_return QString();
}

template <typename T>
QString errorOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(catchError(std::move(task)));
}
} // namespace

class DatabaseServiceTest : public QObject
{
    Q_OBJECT

private slots:
    // Initialisation must succeed once before any test touches the service.
    void initTestCase() { QVERIFY(DatabaseService::initialize()); }

    // After the wipe, the database file must be gone, so each test starts from an empty, newly
    // created database.
    void init()
    {
        wait(DatabaseService::clearUserData());
        QVERIFY(!QFile::exists(DatabaseService::databasePath()));
    }

    // Saving an existing uuid replaces the row instead of adding one. The replacement gets a
    // larger id, and fields present only in the first save, such as price, are gone.
    void replaceKeepsOneRowWithNewId()
    {
        QVariantMap first = product(QStringLiteral("u1"), QStringLiteral("First"));
        first.insert(QStringLiteral("price"), 1.5);
        wait(DatabaseService::saveNewEntry(first));
        const Rows before = products();
        QCOMPARE(before.size(), 1);

        wait(DatabaseService::saveNewEntry(product(QStringLiteral("u1"), QStringLiteral("Second"))));
        const Rows after = products();
        QCOMPARE(after.size(), 1);
        QCOMPARE(after.first().value(QStringLiteral("name")).toString(), QStringLiteral("Second"));
        QVERIFY(!after.first().contains(QStringLiteral("price"))); // the row was replaced whole
        QVERIFY(after.first().value(QStringLiteral("id")).toLongLong()
                > before.first().value(QStringLiteral("id")).toLongLong());
    }

    // A caller-supplied id is ignored, and keys that are not columns are dropped without error.
    // `show` is a real column and is kept.
    void unknownKeysAndIdAreDropped()
    {
        QVariantMap p = product(QStringLiteral("u1"), QStringLiteral("Lamp"));
        p.insert(QStringLiteral("id"), qint64(999));
        p.insert(QStringLiteral("user_email"), QStringLiteral("a@b.c"));
        p.insert(QStringLiteral("screen_state"), true);
        p.insert(QStringLiteral("show"), QStringLiteral("Canton Fair"));
        wait(DatabaseService::saveNewEntry(p));
        const QVariantMap row = products().first();
        QVERIFY(row.value(QStringLiteral("id")).toLongLong() != 999);
        QVERIFY(!row.contains(QStringLiteral("user_email")));
        QVERIFY(!row.contains(QStringLiteral("screen_state")));
        QCOMPARE(row.value(QStringLiteral("show")).toString(), QStringLiteral("Canton Fair"));
    }

    // Values are checked for the SQLite storage type they come back with, not just their text.
    void valuesKeepSqliteTypes()
    {
        QVariantMap p = product(QStringLiteral("u1"), QStringLiteral("Lamp"));
        p.insert(QStringLiteral("price"), 12.5);
        p.insert(QStringLiteral("moq"), QStringLiteral("500")); // INTEGER column: stored as integer
        p.insert(QStringLiteral("cbm"), QStringLiteral("0.0600"));
        p.insert(QStringLiteral("synced"), 0);
        p.insert(QStringLiteral("notes"), QVariant()); // null: absent when read
        wait(DatabaseService::saveNewEntry(p));
        const QVariantMap row = products().first();
        QCOMPARE(row.value(QStringLiteral("price")).typeId(), QMetaType::Double);
        QCOMPARE(row.value(QStringLiteral("moq")).typeId(), QMetaType::LongLong);
        QCOMPARE(row.value(QStringLiteral("moq")).toLongLong(), 500);
        QCOMPARE(row.value(QStringLiteral("synced")).typeId(), QMetaType::LongLong);
        // A decimal string for cbm stays text, so its trailing zeros survive.
        QCOMPARE(row.value(QStringLiteral("cbm")).typeId(), QMetaType::QString);
        QCOMPARE(row.value(QStringLiteral("cbm")).toString(), QStringLiteral("0.0600"));
        QVERIFY(!row.contains(QStringLiteral("notes")));
        // A column that was never set is absent from the row map, just like an explicit null.
        QVERIFY(!row.contains(QStringLiteral("vendor")));
    }

    // A nested map is stored as compact JSON text with no spaces.
    void structuredValuesAreStoredAsJson()
    {
        QVariantMap media;
        media.insert(QStringLiteral("photos"), QStringList{QStringLiteral("a.jpg")});
        QVariantMap p = product(QStringLiteral("u1"), QStringLiteral("Lamp"));
        p.insert(QStringLiteral("extra_media"), media);
        wait(DatabaseService::saveNewEntry(p));
        QCOMPARE(products().first().value(QStringLiteral("extra_media")).toString(),
                 QStringLiteral("{\"photos\":[\"a.jpg\"]}"));
    }

    // Rows for insertProduct: created_at fills date when date is absent or null, an existing date
    // takes precedence, and with neither, date reads back empty.
    void insertProductTakesCreatedAt_data()
    {
        QTest::addColumn<QVariant>("date");
        QTest::addColumn<QVariant>("createdAt");
        QTest::addColumn<QString>("stored");
        QTest::newRow("created_at only") << QVariant() << QVariant(QStringLiteral("2024-03-05 10:00:00"))
                                         << QStringLiteral("2024-03-05 10:00:00");
        QTest::newRow("both: date kept") << QVariant(QStringLiteral("2024-01-01 09:00:00.000"))
                                         << QVariant(QStringLiteral("2024-03-05 10:00:00"))
                                         << QStringLiteral("2024-01-01 09:00:00.000");
        // A null QString variant is still valid, so it is inserted as date, yet created_at is
        // still used.
        QTest::newRow("null date: created_at") << QVariant(QMetaType::fromType<QString>())
                                               << QVariant(QStringLiteral("2024-03-05 10:00:00"))
                                               << QStringLiteral("2024-03-05 10:00:00");
        QTest::newRow("neither") << QVariant() << QVariant() << QString();
    }

    void insertProductTakesCreatedAt()
    {
        QFETCH(QVariant, date);
        QFETCH(QVariant, createdAt);
        QFETCH(QString, stored);
        QVariantMap p = product(QStringLiteral("s1"), QStringLiteral("Server product"));
        if (date.isValid())
            p.insert(QStringLiteral("date"), date);
        if (createdAt.isValid())
            p.insert(QStringLiteral("created_at"), createdAt);
        wait(DatabaseService::insertProduct(p));
        const QVariantMap row = products().first();
        QCOMPARE(row.value(QStringLiteral("date")).toString(), stored);
        // created_at is only a source for date and is not kept as its own column.
        QVERIFY(!row.contains(QStringLiteral("created_at")));
    }

    // Products come newest first by comparing the date text. The 06 date sorts first; "…09.123456"
    // sorts above "…09.123" because it extends the same prefix, giving b, c, a.
    void productsNewestFirstAndRowOperations()
    {
        wait(DatabaseService::saveNewEntry(product("a", "A", "2024-03-05 14:07:09.123")));
        wait(DatabaseService::saveNewEntry(product("b", "B", "2024-03-06 08:00:00.000")));
        wait(DatabaseService::saveNewEntry(product("c", "C", "2024-03-05 14:07:09.123456")));
        QCOMPARE(column(products(), QStringLiteral("uuid")), (QStringList{"b", "c", "a"}));

        wait(DatabaseService::updateSyncStatus(QStringLiteral("c")));
        Rows rows = products();
        // Rows saved without synced read as NULL ("" here); updateSyncStatus sets only c to 1.
        QCOMPARE(column(rows, QStringLiteral("synced")), (QStringList{"", "1", ""}));

        wait(DatabaseService::forceResetSyncStatus());
        // The forced reset writes 0 to every row, including the NULL ones.
        QCOMPARE(column(products(), QStringLiteral("synced")), (QStringList{"0", "0", "0"}));

        wait(DatabaseService::deleteProduct(QStringLiteral("b")));
        QCOMPARE(column(products(), QStringLiteral("uuid")), (QStringList{"c", "a"}));
        // Deleting a uuid that does not exist is not an error and changes nothing.
        wait(DatabaseService::deleteProduct(QStringLiteral("missing")));
        QCOMPARE(products().size(), 2);
    }

    // The five saves give NULL, empty and duplicate vendors; only distinct non-empty names come
    // back. The result is sorted here because its order is not what is under test.
    void uniqueVendors()
    {
        const QList<QVariant> vendors{QStringLiteral("Acme"), QVariant(), QStringLiteral(""), QStringLiteral("Acme"),
                                      QStringLiteral("Zeta")};
        int n = 0;
        for (const QVariant &v : vendors) {
            QVariantMap p = product(QString::number(++n), QStringLiteral("P"));
            if (v.isValid())
                p.insert(QStringLiteral("vendor"), v);
            wait(DatabaseService::saveNewEntry(p));
        }
        QStringList got = wait(DatabaseService::getUniqueVendors());
        got.sort();
        QCOMPARE(got, (QStringList{"Acme", "Zeta"}));
    }

    // Vendors are not replaced by uuid: the same map saved twice yields two rows. The id and the
    // unknown key are ignored as with products.
    void vendorsAlwaysAddRows()
    {
        QVariantMap v;
        v.insert(QStringLiteral("uuid"), QStringLiteral("v1"));
        v.insert(QStringLiteral("name"), QStringLiteral("Shenzhen Lights"));
        v.insert(QStringLiteral("rating"), 4.5);
        v.insert(QStringLiteral("id"), qint64(1));
        v.insert(QStringLiteral("unknown"), QStringLiteral("x"));
        wait(DatabaseService::addVendor(v));
        wait(DatabaseService::addVendor(v));
        const Rows rows = wait(DatabaseService::getAllVendors());
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first().value(QStringLiteral("rating")).toDouble(), 4.5);
        QVERIFY(!rows.first().contains(QStringLiteral("unknown")));
    }

    // For Acme, the groups returned are Acme's own, whatever their type, plus public groups of
    // other organisations. Other's org group is excluded, and the second team_1 save replaces the
    // first.
    void groupsOfTheOrganisationAndPublicOnes()
    {
        wait(DatabaseService::createGroup("acme_general", "General", "Acme", "org"));
        wait(DatabaseService::createGroup("team_1", "Buyers", "Acme", "team"));
        wait(DatabaseService::createGroup("other_general", "General", "Other", "org"));
        wait(DatabaseService::createGroup("pub_1", "Fair news", "Other", "public"));
        // Replaced by uuid.
        wait(DatabaseService::createGroup("team_1", "Buyers EU", "Acme", "team"));

        const Rows rows = wait(DatabaseService::getGroups(QStringLiteral("Acme")));
        QStringList ids = column(rows, QStringLiteral("uuid"));
        ids.sort();
        QCOMPARE(ids, (QStringList{"acme_general", "pub_1", "team_1"}));
        for (const QVariantMap &g : rows) {
            if (g.value(QStringLiteral("uuid")) == QStringLiteral("team_1"))
                QCOMPARE(g.value(QStringLiteral("name")).toString(), QStringLiteral("Buyers EU"));
        }
    }

    // The timestamps are deliberately out of insertion order, so both sort orders are visible.
    void messages()
    {
        const auto message = [](const char *uuid, const char *group, const char *ts, const char *status) {
            QVariantMap m;
            m.insert(QStringLiteral("uuid"), QString::fromLatin1(uuid));
            m.insert(QStringLiteral("group_id"), QString::fromLatin1(group));
            m.insert(QStringLiteral("timestamp"), QString::fromLatin1(ts));
            m.insert(QStringLiteral("content"), QStringLiteral("hello"));
            m.insert(QStringLiteral("isMe"), true); // screen state, dropped
            if (status)
                m.insert(QStringLiteral("send_status"), QString::fromLatin1(status));
            return m;
        };
        wait(DatabaseService::sendMessage(message("m1", "g", "2024-03-05T10:00:00", nullptr)));
        wait(DatabaseService::sendMessage(message("m2", "g", "2024-03-05T10:02:00", "pending")));
        wait(DatabaseService::sendMessage(message("m3", "g", "2024-03-05T10:01:00", "failed")));
        wait(DatabaseService::sendMessage(message("m4", "other", "2024-03-05T10:03:00", "pending")));

        const Rows all = wait(DatabaseService::getMessages(QStringLiteral("g")));
        // The full list is newest first by timestamp (m2 at 10:02, m3 at 10:01, m1 at 10:00). m4
        // belongs to another group, and m1, saved without a status, reads as "sent".
        QCOMPARE(column(all, QStringLiteral("uuid")), (QStringList{"m2", "m3", "m1"}));
        QCOMPARE(all.last().value(QStringLiteral("send_status")).toString(), QStringLiteral("sent"));

        Rows unsent = wait(DatabaseService::getUnsentMessages(QStringLiteral("g")));
        // The unsent list holds the pending and failed messages, oldest first.
        QCOMPARE(column(unsent, QStringLiteral("uuid")), (QStringList{"m3", "m2"}));

        wait(DatabaseService::updateMessageStatus(QStringLiteral("m3"), QStringLiteral("sent")));
        unsent = wait(DatabaseService::getUnsentMessages(QStringLiteral("g")));
        QCOMPARE(column(unsent, QStringLiteral("uuid")), (QStringList{"m2"}));

        // Replaced by uuid.
        wait(DatabaseService::sendMessage(message("m2", "g", "2024-03-05T10:02:00", "sent")));
        QCOMPARE(wait(DatabaseService::getMessages(QStringLiteral("g"))).size(), 3);
        QVERIFY(wait(DatabaseService::getUnsentMessages(QStringLiteral("g"))).isEmpty());
    }

    // Builds a schema marked as user_version 9 through a side connection, then lets the service
    // open it. The upgrade to 12 is expected to keep the old row, append six product columns, give
    // old messages a "sent" status and make group operations work.
    void olderDatabaseIsMigrated()
    {
        wait(DatabaseService::clearUserData());
        const QString path = DatabaseService::databasePath();
        {
            SideConnection old(path);
            QVERIFY(old.exec(QStringLiteral(
                "CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT UNIQUE, name TEXT, "
                "vendor TEXT, \"show\" TEXT, price REAL, currency TEXT, date TEXT, synced INTEGER)")));
            QVERIFY(old.exec(QStringLiteral("CREATE TABLE vendors (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT, "
                                            "name TEXT, contact_info TEXT, wechat_id TEXT, rating REAL, notes TEXT)")));
            QVERIFY(old.exec(QStringLiteral("CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, uuid TEXT "
                                            "UNIQUE, group_id TEXT, content TEXT, timestamp TEXT)")));
            QVERIFY(old.exec(QStringLiteral(
                "INSERT INTO products (uuid, name, vendor, price, date, synced) "
                "VALUES ('old-1', 'Old lamp', 'Acme', 3.5, '2023-10-01 09:00:00.000', 1)")));
            QVERIFY(old.exec(QStringLiteral(
                "INSERT INTO messages (uuid, group_id, content, timestamp) VALUES ('m0', 'g', 'hi', 't0')")));
            QVERIFY(old.exec(QStringLiteral("PRAGMA user_version = 9")));
        }

        const Rows rows = products();
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first();
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Old lamp"));
        QCOMPARE(row.value(QStringLiteral("price")).toDouble(), 3.5);
        // The appended columns are NULL in the existing row, so they are absent from its map.
        for (const char *added : {"shipping_logic", "fcl_rate", "lcl_rate", "tariff_rate", "markup_rate", "item_number"})
            QVERIFY2(!row.contains(QLatin1String(added)), added); // null in the existing row

        QVariantMap fresh = product(QStringLiteral("new-1"), QStringLiteral("New lamp"), QStringLiteral("2024"));
        fresh.insert(QStringLiteral("item_number"), QStringLiteral("IT-7"));
        fresh.insert(QStringLiteral("markup_rate"), 25.0);
        wait(DatabaseService::saveNewEntry(fresh));
        QCOMPARE(products().first().value(QStringLiteral("item_number")).toString(), QStringLiteral("IT-7"));

        const Rows messages = wait(DatabaseService::getMessages(QStringLiteral("g")));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().value(QStringLiteral("send_status")).toString(), QStringLiteral("sent"));
        wait(DatabaseService::createGroup("g", "General", "Acme", "org")); // table ensured

        SideConnection check(path);
        QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 12);
        const QStringList columns = check.columns(QStringLiteral("products"));
        // The six new columns sit at the end of the table, in this order.
        QCOMPARE(columns.mid(columns.size() - 6),
                 (QStringList{"shipping_logic", "fcl_rate", "lcl_rate", "tariff_rate", "markup_rate", "item_number"}));
    }

    // Checks that a file marked with a higher user_version is still read, and that its mark is set
    // back to 12 afterwards.
    void newerVersionIsSetBack()
    {
        // A copy of a current file, marked as written by a newer version, in
        // another home folder (switching folders reopens the database).
        wait(DatabaseService::saveNewEntry(product("a", "A")));
        const QString firstHome = qEnvironmentVariable("BOOTHMARK_HOME");
        const QString original = DatabaseService::databasePath();
        // freshHome switches BOOTHMARK_HOME to a new folder, so databasePath now points elsewhere
        // and the service reopens there.
        const QString newerHome = TestEnv::freshHome();
        const QString path = DatabaseService::databasePath();
        QVERIFY(path != original);
        {
            // The TRUNCATE checkpoint moves everything from the write-ahead log into the main
            // file, so the plain file copy holds the saved row.
            SideConnection settle(original); // everything into the main file
            QVERIFY(settle.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")));
        }
        QVERIFY(QFile::copy(original, path));
        {
            SideConnection newer(path);
            QVERIFY(newer.exec(QStringLiteral("PRAGMA user_version = 14")));
        }
        QCOMPARE(products().size(), 1);
        {
            SideConnection check(path);
            QCOMPARE(check.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 12);
        }
        // Wipes the copy, restores the first home and deletes the extra folder, so later tests use
        // the original location.
        wait(DatabaseService::clearUserData());
        qputenv("BOOTHMARK_HOME", firstHome.toUtf8());
        QDir(newerHome).removeRecursively();
    }

    // After a wipe the file is gone. The next read returns nothing and creates the file again, and
    // repeated wipes succeed.
    void wipeThenEmpty()
    {
        wait(DatabaseService::saveNewEntry(product("a", "A")));
        wait(DatabaseService::sendMessage(QVariantMap{{"uuid", "m"}, {"group_id", "g"}}));
        QVERIFY(QFile::exists(DatabaseService::databasePath()));

        QTest::ignoreMessage(QtInfoMsg, "SQLite Database Physically Nuked.");
        wait(DatabaseService::clearUserData());
        QVERIFY(!QFile::exists(DatabaseService::databasePath()));

        QVERIFY(products().isEmpty());
        QVERIFY(wait(DatabaseService::getMessages(QStringLiteral("g"))).isEmpty());
        QVERIFY(wait(DatabaseService::getGroups(QStringLiteral("Acme"))).isEmpty());
        QVERIFY(QFile::exists(DatabaseService::databasePath()));
        // Wiping twice is fine.
        wait(DatabaseService::clearUserData());
        wait(DatabaseService::clearUserData());
        QVERIFY(products().isEmpty());
    }

    // Contents that are not a usable database: repeated text, a file too short for a header, and a
    // 4096-byte file whose 16-byte header differs from SQLite's format string.
    void fileThatIsNotADatabaseIsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("these are my notes, not a database\n").repeated(40);
        QTest::newRow("short") << QByteArray("hello");
        QTest::newRow("damaged header") << QByteArray("SQLite format 2\0", 16) + QByteArray(4080, 'x');
    }

    // When the path holds something other than a database, product, group and vendor operations
    // throw a DatabaseError naming the path, and openError reports it. Message operations only log
    // warnings. A wipe fails and leaves the file byte for byte, with no journal, WAL or
    // shared-memory files beside it. Once the file is renamed away, the next use creates a fresh
    // database and clears openError.
    void fileThatIsNotADatabaseIsKept()
    {
        QFETCH(QByteArray, content);
        const QString path = DatabaseService::databasePath();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }

        const QString error = errorOf(DatabaseService::getProducts());
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY(DatabaseService::openError().contains(path));
        QVERIFY(errorOf(DatabaseService::saveNewEntry(product("a", "A"))).contains(path));
        QVERIFY(errorOf(DatabaseService::getGroups(QStringLiteral("x"))).contains(path));
        QVERIFY(errorOf(DatabaseService::getUniqueVendors()).contains(path));

        // Message operations still only log.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Chat DB Insert Error: .*boothmark")));
        wait(DatabaseService::sendMessage(QVariantMap{{"uuid", "m"}}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Chat DB status update error: ")));
        wait(DatabaseService::updateMessageStatus(QStringLiteral("m"), QStringLiteral("sent")));
        QVERIFY(wait(DatabaseService::getMessages(QStringLiteral("g"))).isEmpty());

        // Not even a wipe removes it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Nuclear Wipe Failed: ")));
        wait(DatabaseService::clearUserData());

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        f.close();
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            QVERIFY(!QFile::exists(path + QLatin1String(suffix)));

        // Once the user has moved it away, the next use starts afresh.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".rescued")));
        QVERIFY(products().isEmpty());
        QCOMPARE(DatabaseService::openError(), QString());
        QFile::remove(path + QStringLiteral(".rescued"));
    }

    // A side connection holds an exclusive transaction with an uncommitted insert. The service
    // write, started without awaiting, is still pending after 300 ms of event processing. It
    // completes after COMMIT, leaving a, r and b.
    void waitsForTheOtherProcessInsteadOfFailing()
    {
        wait(DatabaseService::saveNewEntry(product("a", "A")));
        SideConnection report(DatabaseService::databasePath());
        QVERIFY(report.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(report.exec(QStringLiteral("INSERT INTO products (uuid, name) VALUES ('r', 'From report')")));

        // The task is kept rather than awaited so the test can check it is still in progress while
        // the lock is held.
        QCoro::Task<void> write = DatabaseService::saveNewEntry(product("b", "B"));
        QTest::qWait(300);
        QVERIFY(!write.isReady()); // held up by the lock, not failed
        QVERIFY(report.exec(QStringLiteral("COMMIT")));
        wait(std::move(write));
        QCOMPARE(products().size(), 3);

        // Reading never waits for the other side's write; it sees what was
        // committed before.
        QVERIFY(report.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(report.exec(QStringLiteral("DELETE FROM products WHERE uuid = 'r'")));
        // During the other side's exclusive delete, the read returns the last committed state
        // (three rows) without waiting, and sees two once the delete commits.
        QCOMPARE(products().size(), 3);
        QVERIFY(report.exec(QStringLiteral("COMMIT")));
        QCOMPARE(products().size(), 2);
    }
};

BOOTHMARK_TEST_MAIN(DatabaseServiceTest)
#include "database_service_test.moc"
