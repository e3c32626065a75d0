#include "platform/keychain_secret_backend.h"

#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

KeychainSecretBackend::KeychainSecretBackend(QString service)
    : _service(std::move(service))
{
}

QCoro::Task<SecretBackend::ReadResult> KeychainSecretBackend::read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return ReadResult{};
    if (job->error() != QKeychain::NoError)
        co_return ReadResult{std::nullopt, job->errorString()};
    co_return ReadResult{job->textData(), {}};
}

QCoro::Task<QString> KeychainSecretBackend::write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError)
        co_return job->errorString();
    co_return QString();
}

QCoro::Task<QString> KeychainSecretBackend::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(_service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return job->errorString();
    co_return QString();
}
