/*
 * Keeps secrets in the public values map and answers at once. A non-empty failWith makes every
 * operation return that text without touching the map. read counts every call, whether it fails or
 * not.
 */
#include "platform/memory_secret_backend.h"

QCoro::Task<SecretBackend::ReadResult> MemorySecretBackend::read(const QString &key)
{
    ++readCount;
    if (!failWith.isEmpty())
        co_return ReadResult{std::nullopt, failWith};
    auto it = values.constFind(key);
    if (it == values.cend())
        co_return ReadResult{};
    co_return ReadResult{*it, {}};
}

QCoro::Task<QString> MemorySecretBackend::write(const QString &key, const QString &value)
{
    if (!failWith.isEmpty())
        co_return failWith;
    values.insert(key, value);
    co_return QString();
}

QCoro::Task<QString> MemorySecretBackend::remove(const QString &key)
{
    if (!failWith.isEmpty())
        co_return failWith;
    values.remove(key);
    co_return QString();
}
