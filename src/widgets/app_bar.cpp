/*
 * Builds a fixed 56-pixel top bar in three columns. A 120-pixel left slot may hold the back
 * button, the title takes all remaining width, and a 120-pixel right slot receives widgets from
 * addAction.
 */
#include "widgets/app_bar.h"

#include "app/theme.h"
#include "l10n/ui/app_text.h"
#include "widgets/app_icons.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

AppBar::AppBar(const QString &englishTitle, bool showBack, QWidget *parent)
    : QWidget(parent)
    , _title(new AppText(englishTitle, this))
    , _actions(new QHBoxLayout)
{
    setObjectName(QStringLiteral("appBar"));
    // A plain QWidget subclass paints a style-sheet background only with this attribute. The sheet
    // finds the bar by its object name.
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(56);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 8, 0);
    auto *left = new QWidget(this);
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    if (showBack) {
        _back = new QToolButton(this);
        _back->setObjectName(QStringLiteral("backButton"));
        _back->setIcon(AppIcons::icon(AppIcons::Back, Qt::white));
        _back->setAutoRaise(true);
        // Alt+Left emits backRequested just as a click does.
        _back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        _back->setAccessibleName(QStringLiteral("Back"));
        connect(_back, &QToolButton::clicked, this, &AppBar::backRequested);
        leftLayout->addWidget(_back);
    }
    // Both side slots keep 120 pixels even when empty, so the title stays centred whether or not
    // there is a back button or any actions.
    left->setFixedWidth(120);
    auto *right = new QWidget(this);
    right->setLayout(_actions);
    _actions->setContentsMargins(0, 0, 0, 0);
    right->setFixedWidth(120);
    _title->setObjectName(QStringLiteral("appBarTitle"));
    _title->setAlignment(Qt::AlignCenter);
    layout->addWidget(left);
    layout->addWidget(_title, 1);
    layout->addWidget(right);
}

void AppBar::addAction(QWidget *action)
{
    _actions->addWidget(action);
}
