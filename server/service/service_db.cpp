/*
 * Wraps one SQLite connection, its prepared statements and its transactions, reporting every
 * failure by throwing DbError. Db::open opens or creates the file, switches to write-ahead logging
 * and creates any missing tables and indexes, so it must run before a Stmt or Transaction is built
 * on the Db. A Stmt binds named parameters, steps through rows with next() or run(), and converts
 * columns to Qt and JSON values. A Transaction begins an immediate transaction on construction and
 * rolls it back on destruction unless commit() succeeded.
 */
#include "service_db.h"

#include <QJsonValue>
#include <cmath>
#include <sqlite3.h>

namespace {

// Product columns kept by the service, with the types of the application's
// local table so that values round-trip with the same SQLite types.
const char *const kSchema = R"SQL(
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS orgs(
  name TEXT PRIMARY KEY COLLATE NOCASE,
  question TEXT NOT NULL DEFAULT '',
  answer_hash TEXT NOT NULL DEFAULT '',
  nickname TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  email TEXT PRIMARY KEY,
  password_hash TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  org_name TEXT NOT NULL,
  role TEXT NOT NULL,
  status TEXT NOT NULL,
  verified INTEGER NOT NULL DEFAULT 0,
  profile_photo TEXT NOT NULL DEFAULT '',
  smtp_host TEXT NOT NULL DEFAULT '',
  smtp_port INTEGER,
  smtp_user TEXT NOT NULL DEFAULT '',
  smtp_pass TEXT NOT NULL DEFAULT '',
  webhook_url TEXT NOT NULL DEFAULT '',
  analytics_opt_out INTEGER NOT NULL DEFAULT 0,
  opt_out_locked_until INTEGER,
  last_device TEXT NOT NULL DEFAULT '',
  last_seen INTEGER,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS users_org ON users(org_name);
CREATE TABLE IF NOT EXISTS tokens(
  token_hash TEXT PRIMARY KEY,
  email TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS tokens_email ON tokens(email);
CREATE TABLE IF NOT EXISTS codes(
  email TEXT NOT NULL,
  kind TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(email, kind));
CREATE TABLE IF NOT EXISTS invitations(
  email TEXT NOT NULL,
  org_name TEXT NOT NULL COLLATE NOCASE,
  invited_by TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY(email, org_name));
CREATE TABLE IF NOT EXISTS products(
  uuid TEXT PRIMARY KEY,
  originator TEXT NOT NULL,
  org_name TEXT,
  name TEXT,
  item_number TEXT,
  vendor TEXT,
  "show" TEXT,
  price REAL,
  currency TEXT,
  price_method TEXT,
  hs_code TEXT,
  moq INTEGER,
  cbm TEXT,
  l_dim TEXT,
  w_dim TEXT,
  h_dim TEXT,
  case_pack INTEGER,
  gw REAL,
  notes TEXT,
  photo TEXT,
  vendor_photo TEXT,
  voice_memo TEXT,
  extra_media TEXT,
  latitude REAL,
  longitude REAL,
  include_in_report INTEGER,
  date TEXT,
  synced INTEGER,
  shipping_logic TEXT,
  fcl_rate REAL,
  lcl_rate REAL,
  tariff_rate REAL,
  markup_rate REAL,
  created_at TEXT,
  updated_at TEXT);
CREATE INDEX IF NOT EXISTS products_originator ON products(originator);
CREATE TABLE IF NOT EXISTS uploads(
  rel_path TEXT PRIMARY KEY,
  owner TEXT NOT NULL,
  size INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS uploads_owner ON uploads(owner);
)SQL";

} // namespace

// Also closes a handle left behind by a failed open, since sqlite3_open_v2 usually returns one
// even on error.
Db::~Db()
{
    if (_db)
        sqlite3_close_v2(_db);
}

void Db::open(const QString &path)
{
    // FULLMUTEX puts this connection in serialized mode, so calls on the handle from several
    // threads are serialised inside SQLite.
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // With a handle the connection's own message is used; without one only the generic text
        // for the result code is available.
        const std::string message = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc);
        throw DbError("cannot open database: " + message);
    }
    // Waits up to 5000 ms for a lock held by another connection before a statement reports
    // SQLITE_BUSY.
    sqlite3_busy_timeout(_db, 5000);
    // WAL lets readers continue while a write is in progress; in WAL mode, synchronous NORMAL
    // keeps the database consistent after a crash while syncing less often.
    exec("PRAGMA journal_mode = WAL");
    exec("PRAGMA synchronous = NORMAL");
    createSchema();
}

void Db::exec(const char *sql)
{
    char *message = nullptr;
    // sqlite3_exec runs each statement in the text in turn, which the multi-statement schema
    // needs; the message it allocates is freed with sqlite3_free before throwing.
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw DbError(text);
    }
}

void Db::createSchema()
{
    exec(kSchema);
}

Stmt::Stmt(Db &db, const char *sql)
    : _db(db)
{
    // -1 makes SQLite read the text up to its NUL; only the first statement in it is prepared.
    if (sqlite3_prepare_v2(db.handle(), sql, -1, &_stmt, nullptr) != SQLITE_OK)
        throw DbError(std::string("prepare failed: ") + sqlite3_errmsg(db.handle()));
}

Stmt::~Stmt()
{
    sqlite3_finalize(_stmt);
}

int Stmt::index(const char *name) const
{
    // The name must include its prefix, as in ":email"; SQLite returns 0 for an unknown name,
    // which becomes an exception instead of a silently unbound parameter.
    const int i = sqlite3_bind_parameter_index(_stmt, name);
    if (i == 0)
        throw DbError(std::string("unknown parameter ") + name);
    return i;
}

void Stmt::check(int rc) const
{
    if (rc != SQLITE_OK)
        throw DbError(std::string("bind failed: ") + sqlite3_errmsg(_db.handle()));
}

Stmt &Stmt::bind(const char *name, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is destroyed when this
    // function returns.
    check(sqlite3_bind_text(_stmt, index(name), utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    return *this;
}

Stmt &Stmt::bind(const char *name, qint64 value)
{
    check(sqlite3_bind_int64(_stmt, index(name), value));
    return *this;
}

Stmt &Stmt::bind(const char *name, double value)
{
    check(sqlite3_bind_double(_stmt, index(name), value));
    return *this;
}

Stmt &Stmt::bindNull(const char *name)
{
    check(sqlite3_bind_null(_stmt, index(name)));
    return *this;
}

Stmt &Stmt::bindJson(const char *name, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return bind(name, value.toString());
    case QJsonValue::Bool:
        return bind(name, qint64(value.toBool() ? 1 : 0));
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Finite integral values below 9e15 in magnitude, where a double still holds every integer
        // exactly, bind as INTEGER: 3.0 binds as 3, while 3.5 and 1e16 stay REAL.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return bind(name, qint64(d));
        return bind(name, d);
    }
    // Null, undefined, arrays and objects all bind NULL.
    default:
        return bindNull(name);
    }
}

bool Stmt::next()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other result, such as SQLITE_BUSY after the timeout or a constraint failure, throws.
    throw DbError(std::string("step failed: ") + sqlite3_errmsg(_db.handle()));
}

int Stmt::run()
{
    while (next()) {
    }
    // sqlite3_changes counts the rows changed by the most recent completed INSERT, UPDATE or
    // DELETE on the connection, so the number is meaningful after a data-changing statement run
    // while the Db mutex is held.
    return sqlite3_changes(_db.handle());
}

QString Stmt::text(int column) const
{
    // A NULL column yields a null pointer and so an empty QString; the byte count is read after
    // the text call so that it measures the UTF-8 form.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    if (!data)
        return QString();
    return QString::fromUtf8(data, sqlite3_column_bytes(_stmt, column));
}

qint64 Stmt::integer(int column) const
{
    return sqlite3_column_int64(_stmt, column);
}

double Stmt::real(int column) const
{
    return sqlite3_column_double(_stmt, column);
}

bool Stmt::isNull(int column) const
{
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

int Stmt::columnCount() const
{
    return sqlite3_column_count(_stmt);
}

QString Stmt::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(_stmt, column));
}

QJsonValue Stmt::json(int column) const
{
    switch (sqlite3_column_type(_stmt, column)) {
    case SQLITE_INTEGER:
        // The storage type of this row's value decides the JSON type, not the column's declared
        // type.
        return QJsonValue(integer(column));
    case SQLITE_FLOAT:
        return QJsonValue(real(column));
    case SQLITE_TEXT:
        return QJsonValue(text(column));
    case SQLITE_BLOB:
        // BLOB bytes are read as UTF-8 text, since JSON has no binary type.
        return QJsonValue(QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(_stmt, column)),
                                            sqlite3_column_bytes(_stmt, column)));
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

Transaction::Transaction(Db &db)
    : _db(db)
{
    // IMMEDIATE takes the write lock at the start, so a competing writer waits here, up to the
    // busy timeout, rather than failing partway through the transaction.
    _db.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!_done) {
        // Errors are swallowed because an exception leaving a destructor would terminate the
        // program, above all while unwinding from the exception that skipped commit().
        try {
            _db.exec("ROLLBACK");
        } catch (const DbError &) {
        }
    }
}

void Transaction::commit()
{
    // _done is set only after COMMIT succeeds; if COMMIT throws, the destructor still issues
    // ROLLBACK.
    _db.exec("COMMIT");
    _done = true;
}
