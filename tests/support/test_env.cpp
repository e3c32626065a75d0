/*
 * Resets the process-wide state tests share: home folder, preference store, API caches and secret
 * backend. It also offers two ways to wait on asynchronous work. One polls a condition while
 * pumping events; the other runs a task to completion and returns any exception as text.
 */
#include "support/test_env.h"

#include "platform/memory_secret_backend.h"
#include "platform/preference_store.h"
#include "services/api_service.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QUuid>

namespace TestEnv {

QString freshHome()
{
    const QString base = QDir::tempPath() + QStringLiteral("/boothmark-test-")
                         + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(base);
    qputenv("BOOTHMARK_HOME", base.toUtf8());
    PreferenceStore::resetInstance();
    return base;
}

MemorySecretBackend *useMemorySecrets()
{
    auto backend = std::make_unique<MemorySecretBackend>();
    // The raw pointer stays valid only as long as the backend slot keeps this instance.
    MemorySecretBackend *raw = backend.get();
    SecretBackend::setInstance(std::move(backend));
    return raw;
}

void resetProcessState()
{
    ApiService::resetForTests();
    PreferenceStore::resetInstance();
}

bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A condition that is already true returns at once. Otherwise each round pumps events, then
    // waits 5 ms.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

namespace {
QCoro::Task<QString> catching(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}
} // namespace

QString waitCatching(QCoro::Task<void> task)
{
    return QCoro::waitFor(catching(std::move(task)));
}

} // namespace TestEnv
