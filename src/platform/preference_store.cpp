/*
 * Persists typed preferences in one JSON file. An in-memory copy lives in _entries, beside a stamp
 * (inode, nanosecond mtime, size) of the file it came from. Every reader first calls
 * refreshIfChanged, which reloads when the file's stamp no longer matches. Writers go through
 * write: it takes a lock file, reloads, applies one change, saves through QSaveFile and records
 * the new stamp, so its own save is not reloaded. The process-wide instance is created lazily in
 * the configuration directory and dropped by resetInstance.
 */
#include "platform/preference_store.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <memory>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcPrefs, "boothmark.preferences")

namespace {
// Owns the lazy instance. After resetInstance frees it, references returned by earlier instance()
// calls must not be used.
std::unique_ptr<PreferenceStore> &shared()
{
    static std::unique_ptr<PreferenceStore> store;
    return store;
}

// The one-letter tags are stored as "t" in each entry, and loadFromDisk matches the same letters.
QString typeName(PreferenceStore::Type t)
{
    switch (t) {
    case PreferenceStore::Type::String: return QStringLiteral("s");
    case PreferenceStore::Type::Bool: return QStringLiteral("b");
    case PreferenceStore::Type::Int: return QStringLiteral("i");
    case PreferenceStore::Type::Double: return QStringLiteral("d");
    }
    return {};
}
} // namespace

PreferenceStore &PreferenceStore::instance()
{
    auto &s = shared();
    if (!s)
        s = std::make_unique<PreferenceStore>(AppPaths::configDir() + QStringLiteral("/preferences.json"));
    return *s;
}

void PreferenceStore::resetInstance()
{
    shared().reset();
}

PreferenceStore::PreferenceStore(QString filePath)
    : _path(std::move(filePath))
{
    // Creates the parent directory so the lock file and the first save can be made there.
    QDir().mkpath(QFileInfo(_path).absolutePath());
    loadFromDisk();
}

PreferenceStore::Stamp PreferenceStore::currentStamp() const
{
    // A missing or unreadable file gives the default stamp (inode 0, mtime and size -1). That
    // equals the stamp of a store loaded while the file did not exist.
    struct stat st {};
    if (::stat(QFile::encodeName(_path).constData(), &st) != 0)
        return {};
    Stamp s;
    // QSaveFile replaces the file by rename, so a save by another process normally changes the
    // inode even when size and time match.
    s.inode = st.st_ino;
    // Seconds and nanoseconds are combined into one count: tv_sec 1 and tv_nsec 500000000 give
    // 1500000000. Two writes within one second still differ.
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.size = st.st_size;
    return s;
}

void PreferenceStore::refreshIfChanged()
{
    // Any difference in the three fields reloads, including the file appearing or vanishing.
    if (currentStamp() != _stamp)
        loadFromDisk();
}

void PreferenceStore::loadFromDisk()
{
    // The stamp is taken before reading, so a change made during the read leaves a mismatch and is
    // picked up on the next access.
    _stamp = currentStamp();
    // Clearing first means a missing, unreadable or damaged file leaves the store empty, and every
    // reader then falls back to its default.
    _entries.clear();
    QFile file(_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPrefs) << "Preferences could not be read:" << file.errorString();
        return;
    }
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &err);
    if (!doc.isObject()) {
        // Keep the damaged file aside for inspection; start from defaults.
        qCWarning(lcPrefs) << "Preferences file is damaged, keeping a copy:" << err.errorString();
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        // The damaged file itself stays until the next save replaces it.
        QFile::remove(_path + QStringLiteral(".damaged"));
        QFile::copy(_path, _path + QStringLiteral(".damaged"));
        return;
    }
    const QJsonObject root = doc.object();
    // Each top-level key maps to an object {t, v}. An entry whose tag and value type disagree, or
    // which is not an object, is skipped silently.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject e = it.value().toObject();
        const QString t = e.value(QStringLiteral("t")).toString();
        const QJsonValue v = e.value(QStringLiteral("v"));
        if (t == QLatin1String("s") && v.isString())
            _entries.insert(it.key(), {Type::String, v.toString()});
        else if (t == QLatin1String("b") && v.isBool())
            _entries.insert(it.key(), {Type::Bool, v.toBool()});
        else if (t == QLatin1String("i") && v.isString()) {
            bool ok = false;
            // Integers are stored as decimal text to keep all 64 bits, which a JSON double loses
            // above 2^53. Text that is not a whole number drops the entry.
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok)
                _entries.insert(it.key(), {Type::Int, n});
        } else if (t == QLatin1String("d") && v.isDouble())
            _entries.insert(it.key(), {Type::Double, v.toDouble()});
    }
}

bool PreferenceStore::saveToDisk()
{
    QJsonObject root;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        QJsonObject e;
        e.insert(QStringLiteral("t"), typeName(it->type));
        switch (it->type) {
        case Type::String: e.insert(QStringLiteral("v"), it->value.toString()); break;
        case Type::Bool: e.insert(QStringLiteral("v"), it->value.toBool()); break;
        // Written as text to match the string parse in loadFromDisk.
        case Type::Int: e.insert(QStringLiteral("v"), QString::number(it->value.toLongLong())); break;
        case Type::Double: e.insert(QStringLiteral("v"), it->value.toDouble()); break;
        }
        root.insert(it.key(), e);
    }
    // QSaveFile writes to a temporary file that only commit puts in place. A failed open, write or
    // commit leaves the previous file intact.
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCWarning(lcPrefs) << "Preferences could not be written:" << file.errorString();
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        qCWarning(lcPrefs) << "Preferences could not be written:" << file.errorString();
        return false;
    }
    // Recording the stamp of this save keeps the next read from loading the same data again.
    _stamp = currentStamp();
    return true;
}

bool PreferenceStore::write(const QString &key, std::optional<Entry> entry)
{
    // The lock file sits beside the store, so every process using this path serialises its writes.
    QLockFile lock(_path + QStringLiteral(".lock"));
    // A lock older than 10 seconds is treated as stale and taken over. tryLock waits at most 5
    // seconds, after which the write is skipped and false is returned.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        qCWarning(lcPrefs) << "Preferences are locked by another process; write of" << key << "skipped";
        return false;
    }
    // Another process may have written since we last looked.
    loadFromDisk();
    // Removing an absent key writes nothing and still reports success.
    if (entry)
        _entries.insert(key, *entry);
    else if (!_entries.remove(key))
        return true;
    return saveToDisk();
}

bool PreferenceStore::contains(const QString &key)
{
    // Every reader refreshes first, so it sees what another process has saved since the last
    // access.
    refreshIfChanged();
    return _entries.contains(key);
}

QVariant PreferenceStore::value(const QString &key)
{
    refreshIfChanged();
    auto it = _entries.constFind(key);
    return it == _entries.cend() ? QVariant() : it->value;
}

std::optional<QString> PreferenceStore::getString(const QString &key)
{
    refreshIfChanged();
    auto it = _entries.constFind(key);
    if (it == _entries.cend() || it->type != Type::String)
        return std::nullopt;
    return it->value.toString();
}

std::optional<bool> PreferenceStore::getBool(const QString &key)
{
    refreshIfChanged();
    auto it = _entries.constFind(key);
    if (it == _entries.cend() || it->type != Type::Bool)
        return std::nullopt;
    return it->value.toBool();
}

std::optional<qint64> PreferenceStore::getInt(const QString &key)
{
    refreshIfChanged();
    auto it = _entries.constFind(key);
    if (it == _entries.cend() || it->type != Type::Int)
        return std::nullopt;
    return it->value.toLongLong();
}

// An Int entry is widened, for example 3 becomes 3.0. Values above 2^53 may round.
std::optional<double> PreferenceStore::getDouble(const QString &key)
{
    refreshIfChanged();
    auto it = _entries.constFind(key);
    if (it == _entries.cend())
        return std::nullopt;
    if (it->type == Type::Double)
        return it->value.toDouble();
    if (it->type == Type::Int)
        return double(it->value.toLongLong());
    return std::nullopt;
}

// The fallback is returned both for a missing key and for a key that holds another type.
QString PreferenceStore::stringOr(const QString &key, const QString &fallback)
{
    return getString(key).value_or(fallback);
}

bool PreferenceStore::boolOr(const QString &key, bool fallback)
{
    return getBool(key).value_or(fallback);
}

qint64 PreferenceStore::intOr(const QString &key, qint64 fallback)
{
    return getInt(key).value_or(fallback);
}

double PreferenceStore::doubleOr(const QString &key, double fallback)
{
    return getDouble(key).value_or(fallback);
}

// Each setter rewrites the whole file under the lock, so every call costs one file replacement.
bool PreferenceStore::setString(const QString &key, const QString &value)
{
    return write(key, Entry{Type::String, value});
}

bool PreferenceStore::setBool(const QString &key, bool value)
{
    return write(key, Entry{Type::Bool, value});
}

bool PreferenceStore::setInt(const QString &key, qint64 value)
{
    return write(key, Entry{Type::Int, value});
}

bool PreferenceStore::setDouble(const QString &key, double value)
{
    return write(key, Entry{Type::Double, value});
}

bool PreferenceStore::remove(const QString &key)
{
    return write(key, std::nullopt);
}

QStringList PreferenceStore::keys()
{
    refreshIfChanged();
    // QHash keys come in no fixed order.
    return _entries.keys();
}
