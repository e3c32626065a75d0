/*
 * Manages the window's root screen stack. _stack holds guarded pointers in the same order as the
 * stacked widget's pages. showTop shows the last one and emits stackChanged. removeScreen unmounts
 * and hides a screen, emits its closed signal with a result and schedules it for deletion.
 * pushForResult awaits that signal: pop passes its value, while replace and replaceAll pass an
 * empty one. A static guarded pointer holds the root navigator and is cleared when that navigator
 * is destroyed.
 */
#include "app/navigator.h"

#include "utils/signal_awaiter.h"

namespace {
QPointer<Navigator> &rootSlot()
{
    static QPointer<Navigator> n;
    return n;
}
} // namespace

Navigator::Navigator(QWidget *parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("rootNavigator"));
}

Navigator::~Navigator()
{
    if (rootSlot() == this)
        rootSlot() = nullptr;
}

Navigator *Navigator::root()
{
    return rootSlot();
}

void Navigator::setRoot(Navigator *navigator)
{
    rootSlot() = navigator;
}

void Navigator::push(Screen *screen)
{
    _stack.append(screen);
    addWidget(screen);
    showTop();
}

QCoro::Task<QVariant> Navigator::pushForResult(Screen *screen)
{
    push(screen);
    // An empty optional becomes an invalid QVariant.
    const std::optional<QVariant> result = co_await firstSignal<QVariant>(screen, &Screen::closed);
    co_return result.value_or(QVariant());
}

void Navigator::pop(const QVariant &result)
{
    // The bottom screen is never popped, so once a screen is pushed one is always shown.
    if (_stack.size() <= 1)
        return;
    Screen *top = _stack.takeLast();
    removeScreen(top, result);
    showTop();
}

void Navigator::popScreen(Screen *screen, const QVariant &result)
{
    if (!_stack.isEmpty() && _stack.last() == screen)
        pop(result);
}

void Navigator::replace(Screen *screen)
{
    Screen *old = _stack.isEmpty() ? nullptr : _stack.takeLast().data();
    _stack.append(screen);
    addWidget(screen);
    showTop();
    // The new screen is shown before the old one is removed, so no empty page appears.
    if (old)
        removeScreen(old, {});
}

void Navigator::replaceAll(Screen *screen)
{
    const QList<QPointer<Screen>> old = _stack;
    _stack.clear();
    _stack.append(screen);
    addWidget(screen);
    showTop();
    // Old screens close from top to bottom; null guarded pointers are screens already deleted and
    // are skipped.
    for (auto it = old.crbegin(); it != old.crend(); ++it) {
        if (*it)
            removeScreen(*it, {});
    }
}

Screen *Navigator::top() const
{
    return _stack.isEmpty() ? nullptr : _stack.last().data();
}

QList<Screen *> Navigator::screens() const
{
    QList<Screen *> list;
    for (const auto &s : _stack) {
        if (s)
            list.append(s);
    }
    return list;
}

void Navigator::removeScreen(Screen *screen, const QVariant &result)
{
    if (!screen)
        return;
    // Cleared first, so the screen is already unmounted when handlers of closed run.
    screen->_mounted = false;
    removeWidget(screen);
    screen->hide();
    emit screen->closed(result);
    // deleteLater rather than delete, since the pop may come from within this screen's own slot or
    // event.
    screen->deleteLater();
}

void Navigator::showTop()
{
    if (Screen *t = top()) {
        setCurrentWidget(t);
        t->setFocus();
    }
    emit stackChanged();
}
