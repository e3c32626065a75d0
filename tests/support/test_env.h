#pragma once

// Test harness shared by every test executable.
//
// BOOTHMARK_TEST_MAIN(TestClass) is QTEST_MAIN with a clean world: a fresh
// BOOTHMARK_HOME (support, documents, config and temporary folders) that is
// removed afterwards, and the in-memory secret backend instead of the OS
// credential store.

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

class MemorySecretBackend;

namespace TestEnv {
// Points BOOTHMARK_HOME at a fresh folder and forgets cached process-wide
// state that depends on it (preference store). Returns the folder.
QString freshHome();
// Installs a new in-memory secret backend and returns it (owned by the backend slot).
MemorySecretBackend *useMemorySecrets();
// Resets process-wide caches between test functions: token cache,
// preference store instance, auth handler.
void resetProcessState();
// Runs the event loop until `done` is true or timeoutMs passes.
bool spinUntil(const std::function<bool()> &done, int timeoutMs = 10000);
// Runs a task that may throw to completion (QCoro::waitFor never returns
// when the task throws); returns the exception's text, "" when none.
QString waitCatching(QCoro::Task<void> task);
} // namespace TestEnv

#define BOOTHMARK_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") \
                                                                        : qgetenv("QT_QPA_PLATFORM")); \
        QTemporaryDir home;                                                                        \
        qputenv("BOOTHMARK_HOME", home.path().toUtf8());                                           \
        QApplication app(argc, argv);                                                              \
        app.setApplicationName(QStringLiteral("boothmark-test"));                                  \
        TestEnv::useMemorySecrets();                                                               \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
