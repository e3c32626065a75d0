#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <coroutine>
#include <memory>
#include <optional>

// Awaits the first emission of a one-argument signal and gives its value,
// or nothing when the sender is destroyed first.
//
// Unlike awaiting the signal through QCoro directly, this takes the value at
// the moment of emission (QCoro queues it, and the queued call is lost when
// the sender is deleted in between, as a dialog with Qt::WA_DeleteOnClose
// is), ignores further emissions, and resumes the waiting coroutine from the
// event loop, never from inside the sender's emit.
template<typename T>
class FirstSignalAwaiter
{
public:
    template<typename Sender, typename Signal>
    FirstSignalAwaiter(Sender *sender, Signal signal)
        : _state(std::make_shared<State>())
    {
        if (!sender) {
            _state->done = true;
            return;
        }
        auto state = _state;
        _state->guard = new QObject();
        QObject *guard = _state->guard;
        QObject::connect(sender, signal, guard, [state](T value) { state->finish(std::move(value)); },
                         Qt::DirectConnection);
        QObject::connect(sender, &QObject::destroyed, guard, [state] { state->finish(std::nullopt); },
                         Qt::DirectConnection);
    }
    FirstSignalAwaiter(FirstSignalAwaiter &&) = default;
    ~FirstSignalAwaiter()
    {
        if (_state && _state->guard) {
            _state->guard->deleteLater();
            _state->guard = nullptr;
        }
    }

    bool await_ready() const noexcept { return _state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { _state->waiting = handle; }
    std::optional<T> await_resume() { return std::move(_state->value); }

private:
    struct State {
        std::optional<T> value;
        bool done = false;
        std::coroutine_handle<> waiting;
        QObject *guard = nullptr;

        void finish(std::optional<T> v)
        {
            if (done)
                return;
            done = true;
            value = std::move(v);
            // Dropping the guard ends both connections; not now, we may be inside the emit.
            if (guard) {
                guard->deleteLater();
                guard = nullptr;
            }
            if (waiting) {
                auto handle = waiting;
                QTimer::singleShot(0, [handle] { handle.resume(); });
            }
        }
    };
    std::shared_ptr<State> _state;
};

// The first value `signal` of `sender` carries, or nothing when the sender
// is destroyed before emitting it.
template<typename T, typename Sender, typename Signal>
QCoro::Task<std::optional<T>> firstSignal(Sender *sender, Signal signal)
{
    FirstSignalAwaiter<T> awaiter(sender, signal);
    std::optional<T> value = co_await std::move(awaiter);
    co_return value;
}
