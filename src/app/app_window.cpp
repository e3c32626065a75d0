/*
 * Builds the single top-level window, 1100×760 with a 360×480 minimum, filled edge to edge by the
 * root Navigator.
 */
#include "app/app_window.h"

#include "app/navigator.h"

#include <QVBoxLayout>

AppWindow::AppWindow(QWidget *parent)
    : QWidget(parent)
    , _navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("appWindow"));
    setWindowTitle(QStringLiteral("Boothmark"));
    setMinimumSize(360, 480);
    resize(1100, 760);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_navigator);
}
