/*
 * Stacks the narrow and wide bodies and, on each resize, shows one of them by comparing the new
 * width with the breakpoint. It emits modeChanged before switching, so the owner can move shared
 * widgets first.
 */
#include "widgets/responsive_layout.h"

#include <QResizeEvent>
#include <QStackedLayout>

ResponsiveLayout::ResponsiveLayout(QWidget *narrowBody, QWidget *wideBody, QWidget *parent)
    : QWidget(parent)
    , _narrow(narrowBody)
    , _wideBody(wideBody)
    , _layout(new QStackedLayout(this))
{
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->addWidget(_narrow);
    _layout->addWidget(_wideBody);
    _layout->setCurrentWidget(_wideBody);
}

void ResponsiveLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply(event->size().width());
}

void ResponsiveLayout::apply(int width)
{
    const bool wide = isWideFor(width);
    // Returns early when nothing changes. At the start _wide is true and the wide body is current,
    // so a first resize to 600 or more emits nothing, while one to 599 switches to narrow.
    if (wide == _wide && _layout->currentWidget() == (wide ? _wideBody : _narrow))
        return;
    _wide = wide;
    // Tell the owner first so it can move shared content into the new body.
    emit modeChanged(wide);
    _layout->setCurrentWidget(wide ? _wideBody : _narrow);
}
