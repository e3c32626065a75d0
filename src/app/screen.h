#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

class Navigator;

// Base of every page shown by the root navigator. A screen learns that it
// left the stack through closed(); asynchronous work holds a QPointer to the
// screen and checks it after every co_await before touching the screen.
class Screen : public QWidget
{
    Q_OBJECT
public:
    explicit Screen(QWidget *parent = nullptr);

    // The navigator showing this screen, or nullptr once it left the stack.
    Navigator *navigator() const;
    // False once the screen has left the navigator (it is deleted soon after).
    bool isMounted() const { return _mounted; }
    // For asynchronous work: true while the guarded screen still exists and is on the stack.
    template<typename T>
    static bool mounted(const QPointer<T> &screen)
    {
        return screen && screen->isMounted();
    }

signals:
    // Emitted once, when the screen leaves the navigator (pop, replace),
    // with the result it was popped with (invalid when replaced).
    void closed(const QVariant &result);

private:
    friend class Navigator;
    bool _mounted = true;
};
