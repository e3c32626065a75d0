#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <mutex>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// Raised for any SQLite failure; the request that hit it answers HTTP 500.
class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The service's one SQLite connection. Statements run while the caller holds
// mutex(); the HTTP layer takes it around each request that touches the store.
class Db
{
public:
    Db() = default;
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    void open(const QString &path);   // throws DbError
    sqlite3 *handle() const { return _db; }
    std::mutex &mutex() { return _mutex; }
    void exec(const char *sql);       // throws DbError

private:
    void createSchema();

    sqlite3 *_db = nullptr;
    std::mutex _mutex;
};

// One prepared statement with named parameters (":name").
class Stmt
{
public:
    Stmt(Db &db, const char *sql);
    ~Stmt();
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    Stmt &bind(const char *name, const QString &value);
    Stmt &bind(const char *name, const char *value) { return bind(name, QString::fromUtf8(value)); }
    Stmt &bind(const char *name, qint64 value);
    Stmt &bind(const char *name, int value) { return bind(name, qint64(value)); }
    Stmt &bind(const char *name, double value);
    Stmt &bindNull(const char *name);
    // JSON scalar: text, number (integer when integral), boolean as 0/1, null.
    Stmt &bindJson(const char *name, const QJsonValue &value);

    bool next();          // true while a row is available
    int run();            // steps to the end; returns the number of changed rows

    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;
    int columnCount() const;
    QString columnName(int column) const;
    // The column as JSON keeping SQLite's type (null, integer, real, text).
    QJsonValue json(int column) const;

private:
    int index(const char *name) const;
    void check(int rc) const;

    Db &_db;
    sqlite3_stmt *_stmt = nullptr;
};

// Rolls back unless commit() was called.
class Transaction
{
public:
    explicit Transaction(Db &db);
    ~Transaction();
    void commit();

private:
    Db &_db;
    bool _done = false;
};
