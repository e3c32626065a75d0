#pragma once

#include "app/screen.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStackedWidget>

// The root navigation stack of the window: push, push for a result, pop,
// replace the top, replace the whole stack. Only the top screen is shown;
// screens beneath keep their state. Removed screens are deleted later.
class Navigator : public QStackedWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The application's root navigator (nullptr before the window exists).
    static Navigator *root();
    static void setRoot(Navigator *navigator);

    void push(Screen *screen);
    // Pushes the screen and completes with the value it is popped with
    // (invalid when it leaves the stack in another way).
    QCoro::Task<QVariant> pushForResult(Screen *screen);
    // Pops the top screen; the screen beneath is shown again. Does nothing
    // on the last screen.
    void pop(const QVariant &result = {});
    // Pops the given screen if it is the top one.
    void popScreen(Screen *screen, const QVariant &result = {});
    void replace(Screen *screen);
    void replaceAll(Screen *screen);

    Screen *top() const;
    int depth() const { return int(_stack.size()); }
    QList<Screen *> screens() const;

signals:
    void stackChanged();

private:
    void removeScreen(Screen *screen, const QVariant &result);
    void showTop();

    QList<QPointer<Screen>> _stack;
};
