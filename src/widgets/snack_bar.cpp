/*
 * Shows short messages as labels floating over the bottom of a top-level window. show() finds the
 * window, schedules the previous bar for deletion, builds the new bar and records it in a
 * process-wide QPointer, which becomes null once that bar is destroyed. A counter goes up for each
 * bar made. Each bar closes, and so deletes itself, when its timer fires or when it is clicked,
 * and it follows the window's resizes through an event filter.
 */
#include "widgets/snack_bar.h"

#include "app/navigator.h"

#include <QEvent>
#include <QTimer>

namespace {
// Function-local statics are created on first use, so neither the slot nor the counter depends on
// start-up order.
QPointer<SnackBar> &currentSlot()
{
    static QPointer<SnackBar> s;
    return s;
}
int &counter()
{
    static int n = 0;
    return n;
}
} // namespace

QString SnackBar::colorFor(Kind kind)
{
    switch (kind) {
    case Kind::Success: return QStringLiteral("#2E7D32");
    case Kind::Error: return QStringLiteral("#C62828");
    case Kind::Warning: return QStringLiteral("#EF6C00");
    case Kind::Info: break;
    }
    return QStringLiteral("#323232");
}

SnackBar *SnackBar::show(QWidget *context, const QString &text, Kind kind, int durationMs)
{
    QWidget *window = context ? context->window() : nullptr;
    // The root navigator's window is used when there is no context or the context has no window.
    // With neither, nothing is shown, the count stays the same and nullptr is returned.
    if (!window && Navigator::root())
        window = Navigator::root()->window();
    if (!window)
        return nullptr;
    // The old bar is replaced with deleteLater, so it is removed on a later turn of the event
    // loop.
    if (currentSlot())
        currentSlot()->deleteLater();
    auto *bar = new SnackBar(window, text, kind, durationMs);
    currentSlot() = bar;
    ++counter();
    return bar;
}

SnackBar *SnackBar::current()
{
    return currentSlot();
}

int SnackBar::shownCount()
{
    return counter();
}

SnackBar::SnackBar(QWidget *window, const QString &text, Kind kind, int durationMs)
    : QLabel(text, window)
    , _kind(kind)
    , _timer(new QTimer(this))
{
    setObjectName(QStringLiteral("snackBar"));
    setWordWrap(true);
    // Together with the single-shot timer below, closing deletes the bar, which clears the slot
    // that current() reads.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("QLabel#snackBar { background: %1; color: white; padding: 12px 16px;"
                                 " border-radius: 4px; font-size: 14px; }")
                      .arg(colorFor(kind)));
    setAccessibleName(text);
    // The filter on the window calls place() again on each resize, so the bar stays centred at the
    // bottom.
    window->installEventFilter(this);
    place();
    QLabel::show();
    raise();
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &QWidget::close);
    _timer->start(durationMs);
}

void SnackBar::place()
{
    QWidget *w = parentWidget();
    const int margin = 16;
    // The width is the window width less 16 pixels on each side, capped at 640 and never below
    // 120. A 1000-wide window gives 640 at x 180, a 400-wide one gives 368, and a 100-wide one
    // still gives 120. The bar sits 16 pixels above the bottom edge.
    const int width = qMin(w->width() - 2 * margin, 640);
    setFixedWidth(qMax(width, 120));
    adjustSize();
    move((w->width() - this->width()) / 2, w->height() - height() - margin);
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void SnackBar::mousePressEvent(QMouseEvent *)
{
    close();
}
