/*
 * Reads, writes and deletes secrets in the OS credential store through QtKeychain jobs, all under
 * the service name given at construction. Each operation creates a job and turns off auto-deletion
 * and the insecure fallback. It then starts the job, awaits its finished signal, schedules the
 * job's deletion and maps the job's error code to the SecretBackend result.
 */
#include "platform/keychain_secret_backend.h"

#include "utils/signal_awaiter.h"

#include <qt6keychain/keychain.h>

KeychainSecretBackend::KeychainSecretBackend(QString service)
    : _service(std::move(service))
{
}

QCoro::Task<SecretBackend::ReadResult> KeychainSecretBackend::read(const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(_service);
    job->setAutoDelete(false); // read its outcome first, then delete it
    // With the fallback off, a missing credential store yields an error rather than secrets kept
    // in plain settings.
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await firstSignal<QKeychain::Job *>(job, &QKeychain::Job::finished);
    // deleteLater waits for the event loop, so error(), errorString() and textData() below can
    // still be read.
    job->deleteLater();
    // A missing entry is not a failure: both the value and the error stay empty.
    if (job->error() == QKeychain::EntryNotFound)
        co_return ReadResult{};
    if (job->error() != QKeychain::NoError)
        co_return ReadResult{std::nullopt, job->errorString()};
    co_return ReadResult{job->textData(), {}};
}

QCoro::Task<QString> KeychainSecretBackend::write(const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(_service);
    job->setAutoDelete(false); // read its outcome first, then delete it
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await firstSignal<QKeychain::Job *>(job, &QKeychain::Job::finished);
    job->deleteLater();
    if (job->error() != QKeychain::NoError)
        co_return job->errorString();
    co_return QString();
}

QCoro::Task<QString> KeychainSecretBackend::remove(const QString &key)
{
    auto *job = new QKeychain::DeletePasswordJob(_service);
    job->setAutoDelete(false); // read its outcome first, then delete it
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await firstSignal<QKeychain::Job *>(job, &QKeychain::Job::finished);
    job->deleteLater();
    // EntryNotFound counts as success, so removing an absent key reports no error.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return job->errorString();
    co_return QString();
}
