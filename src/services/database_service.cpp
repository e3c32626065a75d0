/*
 * Stores products, vendors, chat groups and messages in one SQLite file and runs every operation
 * on a single pooled thread. Each public coroutine wraps its work in a lambda and hands it to
 * submit(). It then awaits the future and calls take(), which rethrows a DatabaseError on the
 * caller's side; the message operations log the error instead. The work calls database(), which
 * opens the connection lazily with WAL and schema preparation, and reopens it after a thread or
 * BOOTHMARK_HOME change. Writes use cached QSqlQuery statements, reads use the raw sqlite3
 * interface, and open failures are kept as text for openError().
 */
#include "services/database_service.h"

#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <sqlite3.h>
#include <atomic>
#include <vector>

Q_LOGGING_CATEGORY(lcDatabase, "boothmark.database")

namespace {

// Joined to AppPaths::supportDir() by pathForCurrentHome().
const QString kFileName = QStringLiteral("boothmark.db");
const QString kProducts = QStringLiteral("products");
const QString kVendors = QStringLiteral("vendors");
const QString kGroups = QStringLiteral("chat_groups");
const QString kMessages = QStringLiteral("messages");

// This schema runs only on a file whose user_version is 0. It already lists the migration columns,
// so a new file needs no ALTER afterwards.
const char *const kCreateProducts =
    "CREATE TABLE IF NOT EXISTS products ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uuid TEXT UNIQUE, "
    "name TEXT, "
    "item_number TEXT, "
    "vendor TEXT, "
    "\"show\" TEXT, "
    "originator TEXT, "
    "org_name TEXT, "
    "price REAL, "
    "currency TEXT, "
    "price_method TEXT, "
    "hs_code TEXT, "
    "moq INTEGER, "
    "cbm TEXT, "
    "l_dim TEXT, "
    "w_dim TEXT, "
    "h_dim TEXT, "
    "case_pack INTEGER, "
    "gw REAL, "
    "notes TEXT, "
    "photo TEXT, "
    "vendor_photo TEXT, "
    "voice_memo TEXT, "
    "extra_media TEXT, "
    "latitude REAL, "
    "longitude REAL, "
    "include_in_report INTEGER, "
    "date TEXT, "
    "synced INTEGER, "
    "shipping_logic TEXT, "
    "fcl_rate REAL, "
    "lcl_rate REAL, "
    "tariff_rate REAL, "
    "markup_rate REAL)";

const char *const kCreateVendors =
    "CREATE TABLE IF NOT EXISTS vendors ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uuid TEXT, "
    "name TEXT, "
    "contact_info TEXT, "
    "wechat_id TEXT, "
    "rating REAL, "
    "notes TEXT)";

// The uuid is the primary key, so createGroup() with an existing uuid replaces that group's row
// through INSERT OR REPLACE.
const char *const kCreateGroups =
    "CREATE TABLE IF NOT EXISTS chat_groups ("
    "uuid TEXT PRIMARY KEY, "
    "name TEXT, "
    "org_name TEXT, "
    "type TEXT)";

// Because uuid is UNIQUE, sendMessage() with a known uuid replaces the old row. A map without
// send_status gets 'sent'.
const char *const kCreateMessages =
    "CREATE TABLE IF NOT EXISTS messages ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "uuid TEXT UNIQUE, "
    "group_id TEXT, "
    "sender_email TEXT, "
    "sender_name TEXT, "
    "content TEXT, "
    "type TEXT, "
    "timestamp TEXT, "
    "send_status TEXT DEFAULT 'sent')";

// Columns added to `products` by later versions, in the order they came.
const QList<QPair<QString, QString>> &productMigrations()
{
    static const QList<QPair<QString, QString>> columns = {
        {QStringLiteral("shipping_logic"), QStringLiteral("TEXT")},
        {QStringLiteral("fcl_rate"), QStringLiteral("REAL")},
        {QStringLiteral("lcl_rate"), QStringLiteral("REAL")},
        {QStringLiteral("tariff_rate"), QStringLiteral("REAL")},
        {QStringLiteral("markup_rate"), QStringLiteral("REAL")},
        {QStringLiteral("item_number"), QStringLiteral("TEXT")},
    };
    return columns;
}

// Doubles embedded quotes and wraps the result, so a"b becomes "a""b".
QString quoted(const QString &identifier)
{
    QString s = identifier;
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// ---- the failure text shown by the window ----------------------------------

QMutex &openErrorMutex()
{
    // The mutex exists because the text is written on the database thread but read by openError()
    // from any thread.
    static QMutex m;
    return m;
}

QString &openErrorText()
{
    static QString text;
    return text;
}

// Returns true when the text changed.
bool setOpenError(const QString &text)
{
    // failOpen() uses the result to log a repeated failure only once. An empty text clears the
    // stored error.
    QMutexLocker lock(&openErrorMutex());
    if (openErrorText() == text)
        return false;
    openErrorText() = text;
    return true;
}

// ---- state owned by the database thread -------------------------------------

struct Connection {
    QSqlDatabase db;
    // This is the unique name given to addDatabase(), taken from connectionCounter().
    QString name;
    QString path;
    QString home; // BOOTHMARK_HOME at open time; a change means another folder
    // The thread that opened the handle; database() reopens the handle when it is called from any
    // other thread.
    QThread *thread = nullptr;
    bool open = false;
    // Column names per table, read once per open handle.
    QHash<QString, QStringList> columns;
    // Prepared statements per SQL text, for the life of the handle.
    QHash<QString, QSqlQuery> statements;
};

Connection &connection()
{
    // Allocated once and never deleted, so no destructor runs at exit; closeConnection() is the
    // only teardown.
    static Connection *c = new Connection;
    return *c;
}

std::atomic<int> &connectionCounter()
{
    // Every open gets a fresh connection name, such as boothmark-db-0, then boothmark-db-1, so a
    // new handle never reuses a removed name.
    static std::atomic<int> n{0};
    return n;
}

QString currentHome()
{
    // The result is empty when the variable is unset. database() compares it with the stored home
    // to decide whether to reopen.
    return qEnvironmentVariable("BOOTHMARK_HOME");
}

QString pathForCurrentHome()
{
    // The path is computed on every call, so it follows whatever supportDir() returns at that
    // moment.
    return QDir(AppPaths::supportDir()).filePath(kFileName);
}

void closeConnection()
{
    Connection &c = connection();
    // The cached queries and column lists belong to the handle, so they are dropped before it
    // closes.
    c.statements.clear();
    c.columns.clear();
    if (c.db.isValid())
        c.db.close();
    // The handle is reset before removeDatabase(), so no QSqlDatabase held here still refers to
    // the connection being removed.
    c.db = QSqlDatabase();
    if (!c.name.isEmpty())
        QSqlDatabase::removeDatabase(c.name);
    c.name.clear();
    c.open = false;
    c.thread = nullptr;
}

QString errorText(const QSqlError &error)
{
    // Prefers the driver's own message and falls back to Qt's combined text when the driver gives
    // none.
    const QString text = error.databaseText();
    return text.isEmpty() ? error.text() : text;
}

[[noreturn]] void failStatement(const QString &what, const QSqlError &error)
{
    throw DatabaseError(what + QStringLiteral(": ") + errorText(error));
}

void execOrThrow(QSqlQuery &q, const QString &sql)
{
    // The thrown message begins with the SQL text itself.
    if (!q.exec(sql))
        failStatement(sql, q.lastError());
}

QStringList readColumns(QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    // Column 1 of table_info is the column name. A missing table gives no rows and therefore an
    // empty list.
    execOrThrow(q, QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
    QStringList names;
    while (q.next())
        names << q.value(1).toString();
    return names;
}

// True when the file is empty (SQLite treats it as a new database) or
// starts with SQLite's header.
bool looksLikeSqlite(const QString &path)
{
    QFile f(path);
    // A directory or unreadable path counts as not SQLite, so clearUserData() leaves it in place.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() == 0)
        return true;
    // The length of 16 keeps the trailing NUL byte as part of the compared header.
    static const QByteArray magic("SQLite format 3\0", 16);
    return f.read(16) == magic;
}

void ensureTablesExist(QSqlDatabase &db)
{
    // These two tables are created on every open, whereas products and vendors are created only
    // for a version-0 file.
    QSqlQuery q(db);
    execOrThrow(q, QString::fromLatin1(kCreateGroups));
    execOrThrow(q, QString::fromLatin1(kCreateMessages));
}

void ensureColumnsExist(QSqlDatabase &db)
{
    const QStringList productColumns = readColumns(db, kProducts);
    QSqlQuery q(db);
    // A failed product migration throws, which aborts the surrounding transaction and the open.
    for (const auto &[column, type] : productMigrations()) {
        if (!productColumns.contains(column))
            execOrThrow(q, QStringLiteral("ALTER TABLE products ADD COLUMN %1 %2").arg(column, type));
    }
    try {
        const QStringList messageColumns = readColumns(db, kMessages);
        // An empty list means the messages table is absent, so there is nothing to alter. Failures
        // here are only logged and do not stop the open.
        if (!messageColumns.isEmpty() && !messageColumns.contains(QStringLiteral("send_status")))
            execOrThrow(q, QStringLiteral("ALTER TABLE messages ADD COLUMN send_status TEXT DEFAULT 'sent'"));
    } catch (const DatabaseError &e) {
        qCWarning(lcDatabase).noquote() << QStringLiteral("messages column check failed: ") + e.message();
    }
}

// Creation, version and migrations in one write transaction, so that the
// application and the report process never migrate the same file at once.
void prepareSchema(QSqlDatabase &db)
{
    QSqlQuery q(db);
    // IMMEDIATE takes the write lock at the start. A second process then waits up to the busy
    // timeout instead of failing halfway through a migration.
    execOrThrow(q, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        execOrThrow(q, QStringLiteral("PRAGMA user_version"));
        // A fresh or empty file reports user_version 0.
        const int version = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (version == 0) {
            execOrThrow(q, QString::fromLatin1(kCreateProducts));
            execOrThrow(q, QString::fromLatin1(kCreateVendors));
        }
        // Older files need nothing beyond the column checks below; a newer
        // one is set back to this version.
        if (version != DatabaseService::kSchemaVersion)
            execOrThrow(q, QStringLiteral("PRAGMA user_version = %1").arg(DatabaseService::kSchemaVersion));
        ensureTablesExist(db);
        ensureColumnsExist(db);
        execOrThrow(q, QStringLiteral("COMMIT"));
    } catch (...) {
        // The rollback's own result is ignored, and the original error is rethrown.
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

[[noreturn]] void failOpen(const QString &path, const QString &reason)
{
    // Closing first means the next database() call retries a full open instead of using a
    // half-prepared handle.
    closeConnection();
    // The window puts this into its own sentence about the kept file.
    const QString text = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
    if (setOpenError(text)) // once per failure, not at every retry
        qCWarning(lcDatabase).noquote() << QStringLiteral("Database open failed: ") + text;
    throw DatabaseError(text);
}

// The open handle; the first use (and the first use after a wipe) opens it.
QSqlDatabase &database()
{
    Connection &c = connection();
    // Example: work that runs on a new pool thread, or after BOOTHMARK_HOME changed, drops the old
    // handle and opens the file for the current home.
    if (c.open && (c.thread != QThread::currentThread() || c.home != currentHome()))
        closeConnection();
    if (c.open)
        return c.db;

    const QString home = currentHome();
    const QString path = pathForCurrentHome();
    // Only the parent folder's existence is checked here; a missing folder fails the open.
    if (!QFileInfo(path).dir().exists())
        failOpen(path, QStringLiteral("its folder cannot be created"));
    if (QFileInfo::exists(path) && !QFileInfo(path).isFile())
        failOpen(path, QStringLiteral("it is not a file"));

    c.name = QStringLiteral("boothmark-db-%1").arg(connectionCounter().fetch_add(1));
    c.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c.name);
    c.db.setDatabaseName(path);
    // With the busy timeout, a lock held by the other process makes statements wait up to
    // kBusyTimeoutMs before failing.
    c.db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(DatabaseService::kBusyTimeoutMs));
    if (!c.db.open())
        failOpen(path, errorText(c.db.lastError()));
    {
        // Reading the schema checks the header before anything is written,
        // so a file that is not a database stays exactly as it is.
        QSqlQuery probe(c.db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
            failOpen(path, errorText(probe.lastError()));
    }
    try {
        // Write-ahead logging: the report process can read while the
        // application writes (and the other way round), and a save costs no
        // disk flush of its own. A crash of either process never loses a
        // committed save; only a power cut may lose the last few.
        QSqlQuery q(c.db);
        execOrThrow(q, QStringLiteral("PRAGMA journal_mode = WAL"));
        q.finish();
        execOrThrow(q, QStringLiteral("PRAGMA synchronous = NORMAL"));
        prepareSchema(c.db);
    } catch (const DatabaseError &e) {
        failOpen(path, e.message());
    }
    c.path = path;
    c.home = home;
    c.thread = QThread::currentThread();
    c.open = true;
    // A successful open clears any failure text shown earlier.
    setOpenError(QString());
    return c.db;
}

// Prepared statements are cached by their exact SQL text. The returned reference stays valid only
// until the cache is next cleared, so callers use it at once.
QSqlQuery &statement(const QString &sql)
{
    Connection &c = connection();
    auto it = c.statements.find(sql);
    if (it != c.statements.end())
        return it.value();
    // Example: a 65th distinct SQL text first drops all 64 cached statements and then prepares the
    // new one.
    if (c.statements.size() >= 64)
        c.statements.clear();
    QSqlQuery q(c.db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        failStatement(sql, q.lastError());
    return c.statements.insert(sql, q).value();
}

// Column lists are read once per handle and cleared on close, so they reflect the ALTERs already
// run by prepareSchema(). A missing table is cached as an empty list.
const QStringList &tableColumns(const QString &table)
{
    Connection &c = connection();
    auto it = c.columns.find(table);
    if (it == c.columns.end())
        it = c.columns.insert(table, readColumns(c.db, table));
    return it.value();
}

// Only the keys that are columns of the table, never "id".
QVariantMap sanitizeData(const QString &table, const QVariantMap &map)
{
    // Example: {"id":5,"name":"X","foo":1} for products keeps only name.
    const QStringList &columns = tableColumns(table);
    QVariantMap clean;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() != QLatin1String("id") && columns.contains(it.key()))
            clean.insert(it.key(), it.value());
    }
    return clean;
}

QVariant bindable(const QVariant &v)
{
    // Structured values are stored as the JSON text the columns hold.
    switch (v.typeId()) {
    // Map-like values become JSON object text and list-like values become JSON array text;
    // anything else binds unchanged.
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QJsonObject:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
    case QMetaType::QJsonArray:
        return QString::fromUtf8(QJsonDocument::fromVariant(v.toList()).toJson(QJsonDocument::Compact));
    default:
        return v;
    }
}

void runStatement(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    // QSqlQuery positions are 0-based here, unlike bindRaw's 1-based indexes.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        failStatement(sql, q.lastError());
    // finish() releases the result so the cached statement can be executed again on its next use.
    q.finish();
}

void execute(const QString &sql, const QVariantList &values = {})
{
    // The call opens or reopens the handle before statement() prepares against c.db; without it a
    // stale or invalid handle would be used.
    database();
    runStatement(statement(sql), sql, values);
}

// INSERT OR REPLACE of the table's columns present in the map.
void insertOrReplace(const QString &table, const QVariantMap &map)
{
    database();
    const QVariantMap clean = sanitizeData(table, map);
    QString sql;
    QVariantList values;
    // When no key matches a column, the row is inserted with default values only.
    if (clean.isEmpty()) {
        sql = QStringLiteral("INSERT OR REPLACE INTO %1 DEFAULT VALUES").arg(quoted(table));
    } else {
        QStringList names;
        QStringList marks;
        // QVariantMap iterates in key order, so the same key set always produces the same SQL text
        // and reuses the cached statement.
        for (auto it = clean.cbegin(); it != clean.cend(); ++it) {
            names << quoted(it.key());
            marks << QStringLiteral("?");
            values << bindable(it.value());
        }
        // Example: {"uuid":"u1","name":"A"} gives INSERT OR REPLACE INTO "products"
        // ("name","uuid") VALUES (?,?).
        sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                  .arg(quoted(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    }
    runStatement(statement(sql), sql, values);
}

// The connection's own SQLite handle. Reads go straight through SQLite's
// interface: building the maps from its UTF-8 text is much cheaper than
// going through the driver's per-row value cache. (Qt's driver and this
// library use the one system SQLite, so the handle is valid here.)
sqlite3 *rawHandle(QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    // The handle's type is checked by name before it is cast, so another driver's handle is
    // refused instead of being misread.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("the database driver gave no SQLite handle"));
    sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData());
    if (!h)
        throw DatabaseError(QStringLiteral("the database is not open"));
    return h;
}

struct StatementGuard {
    sqlite3_stmt *stmt = nullptr;
    // sqlite3_finalize accepts a null statement, so the guard also works when preparation failed.
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

[[noreturn]] void failRaw(sqlite3 *h, const QString &sql)
{
    throw DatabaseError(sql + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(h)));
}

void bindRaw(sqlite3 *h, sqlite3_stmt *stmt, const QString &sql, int index, const QVariant &v)
{
    int rc = SQLITE_OK;
    // Null and invalid variants bind SQL NULL. Integer types, bool included, bind as int64, so
    // true is stored as 1.
    if (v.isNull() || !v.isValid()) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            rc = sqlite3_bind_blob64(stmt, index, bytes.constData(), bytes.size(), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray text = v.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because the local QByteArray is freed
            // at the end of this block.
            rc = sqlite3_bind_text64(stmt, index, text.constData(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        failRaw(h, sql);
}

QList<QVariantMap> select(const QString &sql, const QVariantList &values = {})
{
    sqlite3 *h = rawHandle(database());
    const QByteArray utf8 = sql.toUtf8();
    StatementGuard guard;
    if (sqlite3_prepare_v2(h, utf8.constData(), int(utf8.size()), &guard.stmt, nullptr) != SQLITE_OK)
        failRaw(h, sql);
    sqlite3_stmt *stmt = guard.stmt;
    // The sqlite3 bind functions count parameters from 1.
    for (int i = 0; i < values.size(); ++i)
        bindRaw(h, stmt, sql, i + 1, values.at(i));

    // Keys go into each map in sorted order with an end hint, which makes
    // building a row linear in its columns.
    const int count = sqlite3_column_count(stmt);
    struct Column {
        QString name;
        int index = 0;
        // Texts that repeat (currency, vendor, show, ...) share one string,
        // which saves an allocation per value; a column with many distinct
        // texts stops being tracked.
        QHash<QByteArray, QString> seen;
        bool shareTexts = true;
    };
    std::vector<Column> columns(count);
    for (int i = 0; i < count; ++i) {
        columns[i].name = QString::fromUtf8(sqlite3_column_name(stmt, i));
        columns[i].index = i;
    }
    // Sorting by name lets each row be filled by appending at the map's end.
    std::sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.name < b.name; });
    // At most 256 distinct texts are cached for each column.
    constexpr qsizetype kMaxShared = 256;

    QList<QVariantMap> rows;
    for (;;) {
        // Any step result other than a row or done, such as a busy error, throws with SQLite's
        // message.
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW)
            failRaw(h, sql);
        QVariantMap row;
        for (Column &column : columns) {
            const int index = column.index;
            switch (sqlite3_column_type(stmt, index)) {
            case SQLITE_INTEGER:
                row.insert(row.cend(), column.name, QVariant(qint64(sqlite3_column_int64(stmt, index))));
                break;
            case SQLITE_FLOAT:
                row.insert(row.cend(), column.name, QVariant(sqlite3_column_double(stmt, index)));
                break;
            case SQLITE_TEXT: {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, index));
                const int bytes = sqlite3_column_bytes(stmt, index);
                if (!column.shareTexts) {
                    row.insert(row.cend(), column.name, QVariant(QString::fromUtf8(text, bytes)));
                    break;
                }
                // This key wraps SQLite's buffer without copying and is used only for the lookup.
                // The stored key below copies the bytes, because the buffer is invalid after the
                // next step.
                const QByteArray key = QByteArray::fromRawData(text, bytes);
                auto it = column.seen.constFind(key);
                if (it == column.seen.cend()) {
                    const QString value = QString::fromUtf8(text, bytes);
                    if (column.seen.size() < kMaxShared) {
                        column.seen.insert(QByteArray(text, bytes), value);
                    } else {
                        // The text that would be the 257th distinct value turns sharing off for
                        // this column and frees the cache; that value is still stored in the row.
                        column.shareTexts = false;
                        column.seen.clear();
                    }
                    row.insert(row.cend(), column.name, QVariant(value));
                } else {
                    row.insert(row.cend(), column.name, QVariant(it.value()));
                }
                break;
            }
            case SQLITE_BLOB: {
                const auto *blob = static_cast<const char *>(sqlite3_column_blob(stmt, index));
                row.insert(row.cend(), column.name, QVariant(QByteArray(blob, sqlite3_column_bytes(stmt, index))));
                break;
            }
            default: // NULL: absent from the map
                break;
            }
        }
        rows.append(std::move(row));
    }
    return rows;
}

// ---- the database thread ------------------------------------------------------

void shutdownDatabaseThread();

QThreadPool &pool()
{
    // A single worker thread means every queued operation runs in order on the thread that owns
    // the connection. The post routine closes that connection when the application object is
    // destroyed.
    static QThreadPool *p = [] {
        auto *tp = new QThreadPool;
        tp->setMaxThreadCount(1);
        tp->setExpiryTimeout(-1); // the connection belongs to this one thread
        qAddPostRoutine(shutdownDatabaseThread);
        return tp;
    }();
    return *p;
}

void shutdownDatabaseThread()
{
    QThreadPool &p = pool();
    // The close is queued on the pool thread itself, because the connection must be closed on the
    // thread that opened it. The caller then waits for it and for the pool to drain.
    QtConcurrent::run(&p, [] { closeConnection(); }).waitForFinished();
    p.waitForDone();
}

// The value of an operation that returns nothing.
struct Nothing {
};

template <typename T>
struct Outcome {
    // An empty error means success, and then the value holds the result.
    T value{};
    QString error;
};

// Queues `work` on the database thread. Its DatabaseError is carried back in
// the outcome, to be thrown again on the caller's side by take().
//
// The operations below keep the queued work and the future in named locals
// and only co_await the future itself: GCC 12 mishandles temporaries with
// destructors inside a co_await expression.
template <typename T, typename Work>
QFuture<Outcome<T>> submit(Work work)
{
    return QtConcurrent::run(&pool(), [work = std::move(work)]() -> Outcome<T> {
        Outcome<T> out;
        try {
            if constexpr (std::is_same_v<T, Nothing>)
                work();
            else
                out.value = work();
        } catch (const DatabaseError &e) {
            // take() treats only a non-empty error as failure, so an empty message is replaced to
            // keep the failure visible.
            out.error = e.message();
            if (out.error.isEmpty())
                out.error = QStringLiteral("Unknown database error");
        } catch (const std::exception &e) {
            out.error = QString::fromUtf8(e.what());
        }
        return out;
    });
}

template <typename T>
T take(Outcome<T> &out)
{
    // Every failure comes back as DatabaseError, including one that was thrown as another
    // std::exception on the worker.
    if (!out.error.isEmpty())
        throw DatabaseError(out.error);
    return std::move(out.value);
}

} // namespace

// ---- products -----------------------------------------------------------------

QCoro::Task<void> DatabaseService::saveNewEntry(QVariantMap product)
{
    // INSERT OR REPLACE on an existing uuid replaces the whole row. Columns absent from the map
    // then hold their defaults instead of keeping their old values.
    auto work = [product = std::move(product)] { insertOrReplace(kProducts, product); };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    Outcome<Nothing> out = co_await future;
    take(out);
}

QCoro::Task<void> DatabaseService::insertProduct(QVariantMap product)
{
    const QString date = QStringLiteral("date");
    const QString createdAt = QStringLiteral("created_at");
    const QVariant current = product.value(date);
    // Example: a map with created_at "X" and no date is stored with date "X". created_at itself is
    // dropped later, because it is not a column.
    if ((!current.isValid() || current.isNull()) && product.contains(createdAt))
        product.insert(date, product.value(createdAt));
    auto work = [product = std::move(product)] { insertOrReplace(kProducts, product); };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    Outcome<Nothing> out = co_await future;
    take(out);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getProducts()
{
    // Rows are ordered by the date column's text, in descending order.
    auto work = [] { return select(QStringLiteral("SELECT * FROM products ORDER BY date DESC")); };
    QFuture<Outcome<QList<QVariantMap>>> future = submit<QList<QVariantMap>>(std::move(work));
    Outcome<QList<QVariantMap>> out = co_await future;
    co_return take(out);
}

QCoro::Task<void> DatabaseService::deleteProduct(QString uuid)
{
    auto work = [uuid = std::move(uuid)] {
        const QVariantList values{uuid};
        // A uuid that matches no row changes nothing and is not an error.
        execute(QStringLiteral("DELETE FROM products WHERE uuid = ?"), values);
    };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    Outcome<Nothing> out = co_await future;
    take(out);
}

QCoro::Task<void> DatabaseService::updateSyncStatus(QString uuid)
{
    auto work = [uuid = std::move(uuid)] {
        const QVariantList values{uuid};
        execute(QStringLiteral("UPDATE products SET synced = 1 WHERE uuid = ?"), values);
    };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    Outcome<Nothing> out = co_await future;
    take(out);
}

QCoro::Task<void> DatabaseService::forceResetSyncStatus()
{
    // After this call, every product passes AutoSyncService::isPending() until it is pushed again.
    auto work = [] { execute(QStringLiteral("UPDATE products SET synced = 0")); };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    Outcome<Nothing> out = co_await future;
    take(out);
}

QCoro::Task<QStringList> DatabaseService::getUniqueVendors()
{
    auto work = [] {
        // This read goes through the cached QSqlQuery path instead of select(), because it needs
        // only one column.
        database();
        const QString sql =
            QStringLiteral("SELECT DISTINCT vendor FROM products WHERE vendor IS NOT NULL AND vendor != ''");
        QSqlQuery &q = statement(sql);
        if (!q.exec())
            failStatement(sql, q.lastError());
        QStringList vendors;
        while (q.next())
            vendors << q.value(0).toString();
        q.finish();
        return vendors;
    };
    QFuture<Outcome<QStringList>> future = submit<QStringList>(std::move(work));
    Outcome<QStringList> out = co_await future;
    co_return take(out);
}

// ---- vendors ------------------------------------------------------------------

QCoro::Task<QList<QVariantMap>> DatabaseService::getAllVendors()
{
    auto work = [] { return select(QStringLiteral("SELECT * FROM vendors")); };
    QFuture<Outcome<QList<QVariantMap>>> future = submit<QList<QVariantMap>>(std::move(work));
    Outcome<QList<QVariantMap>> out = co_await future;
    co_return take(out);
}

QCoro::Task<void> DatabaseService::addVendor(QVariantMap vendor)
{
    auto work = [vendor = std::move(vendor)] { insertOrReplace(kVendors, vendor); };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    Outcome<Nothing> out = co_await future;
    take(out);
}

// ---- chat groups --------------------------------------------------------------

QCoro::Task<void> DatabaseService::createGroup(QString uuid, QString name, QString orgName, QString type)
{
    QVariantMap group;
    group.insert(QStringLiteral("uuid"), uuid);
    group.insert(QStringLiteral("name"), name);
    group.insert(QStringLiteral("org_name"), orgName);
    group.insert(QStringLiteral("type"), type);
    auto work = [group = std::move(group)] { insertOrReplace(kGroups, group); };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    Outcome<Nothing> out = co_await future;
    take(out);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getGroups(QString orgName)
{
    auto work = [orgName = std::move(orgName)] {
        const QVariantList values{orgName};
        // Returns the organisation's groups plus every group whose type is public.
        return select(QStringLiteral("SELECT * FROM chat_groups WHERE org_name = ? OR type = 'public'"), values);
    };
    QFuture<Outcome<QList<QVariantMap>>> future = submit<QList<QVariantMap>>(std::move(work));
    Outcome<QList<QVariantMap>> out = co_await future;
    co_return take(out);
}

// ---- messages -----------------------------------------------------------------

QCoro::Task<void> DatabaseService::sendMessage(QVariantMap message)
{
    auto work = [message = std::move(message)] { insertOrReplace(kMessages, message); };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    // A failed insert is only logged, so the caller never learns of it.
    const Outcome<Nothing> out = co_await future;
    if (!out.error.isEmpty())
        qCWarning(lcDatabase).noquote() << QStringLiteral("Chat DB Insert Error: ") + out.error;
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getMessages(QString groupId)
{
    auto work = [groupId = std::move(groupId)] {
        const QVariantList values{groupId};
        return select(QStringLiteral("SELECT * FROM messages WHERE group_id = ? ORDER BY timestamp DESC"), values);
    };
    QFuture<Outcome<QList<QVariantMap>>> future = submit<QList<QVariantMap>>(std::move(work));
    Outcome<QList<QVariantMap>> out = co_await future;
    // A read error returns an empty list, which the caller cannot tell apart from a group with no
    // messages.
    if (!out.error.isEmpty()) {
        qCWarning(lcDatabase).noquote() << QStringLiteral("Chat DB read error: ") + out.error;
        co_return QList<QVariantMap>();
    }
    co_return std::move(out.value);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getUnsentMessages(QString groupId)
{
    auto work = [groupId = std::move(groupId)] {
        const QVariantList values{groupId};
        // Unsent messages come oldest first, so they can be retried in the order they were
        // written.
        return select(QStringLiteral("SELECT * FROM messages WHERE group_id = ? "
                                     "AND send_status IN ('pending', 'failed') ORDER BY timestamp ASC"),
                      values);
    };
    QFuture<Outcome<QList<QVariantMap>>> future = submit<QList<QVariantMap>>(std::move(work));
    Outcome<QList<QVariantMap>> out = co_await future;
    if (!out.error.isEmpty()) {
        qCWarning(lcDatabase).noquote() << QStringLiteral("Chat DB read error: ") + out.error;
        co_return QList<QVariantMap>();
    }
    co_return std::move(out.value);
}

QCoro::Task<void> DatabaseService::updateMessageStatus(QString uuid, QString status)
{
    auto work = [uuid = std::move(uuid), status = std::move(status)] {
        // The values are bound in the same order as the placeholders: status first, then uuid.
        const QVariantList values{status, uuid};
        execute(QStringLiteral("UPDATE messages SET send_status = ? WHERE uuid = ?"), values);
    };
    QFuture<Outcome<Nothing>> future = submit<Nothing>(std::move(work));
    const Outcome<Nothing> out = co_await future;
    if (!out.error.isEmpty())
        qCWarning(lcDatabase).noquote() << QStringLiteral("Chat DB status update error: ") + out.error;
}

// ---- whole store --------------------------------------------------------------

QCoro::Task<void> DatabaseService::clearUserData()
{
    auto work = [] {
        // The handle is closed first so the file is not held open. The next database() call then
        // creates a fresh file.
        closeConnection();
        const QString path = pathForCurrentHome();
        // A missing file gives false, so the wipe logs nothing.
        if (!QFileInfo::exists(path)) {
            setOpenError(QString());
            return false;
        }
        if (!looksLikeSqlite(path)) {
            throw DatabaseError(QStringLiteral("%1 is not an SQLite database; it was left in place")
                                    .arg(QDir::toNativeSeparators(path)));
        }
        QFile file(path);
        // Only a failure to remove the main file throws; the results of removing the companion
        // files are ignored.
        if (!file.remove())
            throw DatabaseError(file.errorString());
        // A leftover journal must not be applied to the next, fresh file.
        for (const char *suffix : {"-journal", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        setOpenError(QString());
        return true;
    };
    QFuture<Outcome<bool>> future = submit<bool>(std::move(work));
    const Outcome<bool> out = co_await future;
    if (!out.error.isEmpty())
        qCWarning(lcDatabase).noquote() << QStringLiteral("Nuclear Wipe Failed: ") + out.error;
    else if (out.value)
        qCInfo(lcDatabase).noquote() << QStringLiteral("SQLite Database Physically Nuked.");
}

bool DatabaseService::initialize()
{
    // When the driver exists, calling pool() creates the database thread and registers its
    // shutdown early.
    const bool available = QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"));
    if (!available)
        qCCritical(lcDatabase).noquote() << QStringLiteral("SQLite driver QSQLITE is not available");
    else
        pool();
    return available;
}

QString DatabaseService::openError()
{
    QMutexLocker lock(&openErrorMutex());
    return openErrorText();
}

QString DatabaseService::databasePath()
{
    // The path is computed anew each time, as in pathForCurrentHome(), and may differ from the one
    // the open connection uses.
    return pathForCurrentHome();
}
