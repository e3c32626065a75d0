/*
 * Checks that firstSignal yields the first emitted value as an optional and ignores later
 * emissions. It yields an empty optional if the sender is deleted first, and keeps a value emitted
 * just before self-deletion. Zero-delay timers fire only once QCoro::waitFor runs the event loop,
 * so each emission comes after the wait begins.
 */
#include "support/test_env.h"

#include "utils/signal_awaiter.h"

#include <QCoro/QCoroTask>
#include <QTimer>

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void valued(int value);
};

class SignalAwaiterTest : public QObject
{
    Q_OBJECT
private slots:
    void firstValueWinsAndLaterEmissionsAreIgnored()
    {
        Emitter e;
        QTimer::singleShot(0, &e, [&] {
            emit e.valued(1);
            emit e.valued(2);
        });
        QCOMPARE(QCoro::waitFor(firstSignal<int>(&e, &Emitter::valued)), std::optional<int>(1));
        // The sender may go on emitting after the waiter is gone.
        emit e.valued(3);
        // qWait lets queued events run, so any handling of the late emission happens before the
        // test ends.
        QTest::qWait(10);
    }

    void senderDeletedBeforeEmittingGivesNothing()
    {
        auto *e = new Emitter;
        QTimer::singleShot(0, e, [e] { e->deleteLater(); });
        QCOMPARE(QCoro::waitFor(firstSignal<int>(e, &Emitter::valued)), std::optional<int>());
    }

    void valueSurvivesTheSenderDeletingItselfRightAfter()
    {
        // A dialog with Qt::WA_DeleteOnClose emits finished and is deleted soon after.
        auto *e = new Emitter;
        // deleteLater is queued first, but the object is destroyed only after this lambda returns,
        // so the emit happens while the object is still alive.
        QTimer::singleShot(0, e, [e] {
            e->deleteLater();
            emit e->valued(7);
        });
        QCOMPARE(QCoro::waitFor(firstSignal<int>(e, &Emitter::valued)), std::optional<int>(7));
    }
};

BOOTHMARK_TEST_MAIN(SignalAwaiterTest)
#include "signal_awaiter_test.moc"
