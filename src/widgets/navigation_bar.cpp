/*
 * Shows one checkable tool button per destination, in a row or a column. An exclusive button group
 * uses the destination indices as ids, and a click comes out as destinationSelected with that
 * index. Each button owns a hidden badge label placed near its top centre and re-placed on every
 * resize. Labels are translated from the English strings at construction and again on each
 * language change.
 */
#include "widgets/navigation_bar.h"

#include "app/theme.h"
#include "l10n/app_locale_controller.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QToolButton>

NavigationBar::NavigationBar(const QList<Destination> &destinations, Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , _destinations(destinations)
    , _group(new QButtonGroup(this))
{
    setAttribute(Qt::WA_StyledBackground, true);
    // The object name, navBar or navRail, also prefixes each button's and badge's name, for
    // example navBar_2 and navBar_badge_2.
    setObjectName(orientation == Qt::Horizontal ? QStringLiteral("navBar") : QStringLiteral("navRail"));
    auto *layout = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(orientation == Qt::Horizontal ? 0 : 8);
    _group->setExclusive(true);
    for (int i = 0; i < destinations.size(); ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(objectName() + QStringLiteral("_") + QString::number(i));
        b->setProperty("navItem", true);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIcon(AppIcons::icon(destinations[i].icon, Theme::primary));
        b->setIconSize(QSize(24, 24));
        b->setFocusPolicy(Qt::StrongFocus);
        b->setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                         QSizePolicy::Preferred);
        b->setMinimumWidth(72);
        // The group id equals the position in _destinations, _buttons and _badges, which every
        // index-based method relies on.
        _group->addButton(b, i);
        layout->addWidget(b);
        // The badge is a child of the button, so it moves with it and is drawn over it. It stays
        // hidden until setBadge gives it text.
        auto *badge = new QLabel(b);
        badge->setObjectName(objectName() + QStringLiteral("_badge_") + QString::number(i));
        badge->setProperty("badge", true);
        badge->setAlignment(Qt::AlignCenter);
        badge->hide();
        _buttons.append(b);
        _badges.append(badge);
    }
    if (orientation == Qt::Vertical)
        layout->addStretch(1);
    // idClicked fires on user clicks, not on setChecked, so setCurrentIndex does not emit
    // destinationSelected.
    connect(_group, &QButtonGroup::idClicked, this, &NavigationBar::destinationSelected);
    retranslate();
}

void NavigationBar::setCurrentIndex(int index)
{
    // Out-of-range indices are ignored. Because the group is exclusive, checking one button
    // unchecks the previous one.
    if (index >= 0 && index < _buttons.size())
        _buttons[index]->setChecked(true);
}

int NavigationBar::currentIndex() const
{
    // This is -1 until some button has been checked.
    return _group->checkedId();
}

void NavigationBar::setBadge(int index, const QString &text)
{
    if (index < 0 || index >= _badges.size())
        return;
    QLabel *badge = _badges[index];
    badge->setText(text);
    // Empty text hides the badge. adjustSize fits the label to the new text before it is placed.
    badge->setVisible(!text.isEmpty());
    badge->adjustSize();
    placeBadge(index);
}

void NavigationBar::placeBadge(int index)
{
    QLabel *badge = _badges[index];
    // The badge starts 4 pixels right of the button's centre and 2 below its top, for example x 40
    // on a 72-wide button.
    badge->move(_buttons[index]->width() / 2 + 4, 2);
    badge->raise();
}

void NavigationBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (int i = 0; i < _badges.size(); ++i)
        placeBadge(i);
}

QLabel *NavigationBar::badge(int index) const
{
    // QList::value gives nullptr for an index out of range.
    return _badges.value(index);
}

QToolButton *NavigationBar::button(int index) const
{
    return _buttons.value(index);
}

void NavigationBar::changeEvent(QEvent *event)
{
    // Labels are retranslated before the base handler runs. Every other event passes straight
    // through.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void NavigationBar::retranslate()
{
    for (int i = 0; i < _buttons.size(); ++i) {
        _buttons[i]->setText(::tr(_destinations[i].englishLabel));
        _buttons[i]->setAccessibleName(::tr(_destinations[i].englishLabel));
    }
}
