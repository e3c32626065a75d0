#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// Durable key-value store of texts, booleans, integers and doubles that read
// back with the type they were written with.
//
// The store is one JSON file. Every write takes a lock file, re-reads what
// another process (the background daily report) may have written, applies the
// change and replaces the file atomically, so a crash never leaves a torn
// file and two processes never lose each other's keys. Reads notice a file
// replaced by another process and load it again.
class PreferenceStore
{
public:
    enum class Type { String, Bool, Int, Double };

    // The store of this user: preferences.json in AppPaths::configDir().
    static PreferenceStore &instance();
    // Forgets the process-wide instance so the next instance() opens the file
    // anew (tests that switch BOOTHMARK_HOME).
    static void resetInstance();

    explicit PreferenceStore(QString filePath);

    bool contains(const QString &key);
    // The stored value with its type (QString, bool, qint64 or double), or an
    // invalid QVariant when the key is absent.
    QVariant value(const QString &key);

    // Typed readers: absent when the key is missing or holds another type
    // (an integer is also accepted where a double is asked for).
    std::optional<QString> getString(const QString &key);
    std::optional<bool> getBool(const QString &key);
    std::optional<qint64> getInt(const QString &key);
    std::optional<double> getDouble(const QString &key);

    QString stringOr(const QString &key, const QString &fallback);
    bool boolOr(const QString &key, bool fallback);
    qint64 intOr(const QString &key, qint64 fallback);
    double doubleOr(const QString &key, double fallback);

    // Writers return false (and log) when the file could not be written.
    bool setString(const QString &key, const QString &value);
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool remove(const QString &key);

    QStringList keys();
    QString filePath() const { return _path; }

private:
    struct Entry {
        Type type;
        QVariant value;
    };
    struct Stamp {
        quint64 inode = 0;
        qint64 mtimeNs = -1;
        qint64 size = -1;
        bool operator==(const Stamp &) const = default;
    };

    bool write(const QString &key, std::optional<Entry> entry);
    void refreshIfChanged();
    Stamp currentStamp() const;
    void loadFromDisk();
    bool saveToDisk();

    QString _path;
    QHash<QString, Entry> _entries;
    Stamp _stamp;
};
