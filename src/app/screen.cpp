/*
 * Finds the Navigator hosting this screen by walking up its parent widgets, giving nullptr once
 * the screen is unmounted.
 */
#include "app/screen.h"

#include "app/navigator.h"

Screen::Screen(QWidget *parent)
    : QWidget(parent)
{
}

Navigator *Screen::navigator() const
{
    if (!_mounted)
        return nullptr;
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *n = qobject_cast<Navigator *>(w))
            return n;
    }
    return nullptr;
}
