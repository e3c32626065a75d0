/*
 * Builds the main window's body around one stack of tab pages that moves between two containers: a
 * narrow body with a bottom bar, and a wide body with a vertical rail and a divider.
 * ResponsiveLayout decides which body is shown and reports each change to placeTabs, which
 * reparents the stack into the matching body. Both bars, the Ctrl+digit shortcuts and outside
 * callers all switch tabs through changeTab, which keeps the stack and both bars on one index and
 * calls the Entry and Gallery pages by method name. The Team badge text comes from the unread
 * count and is set on both bars together.
 */
#include "screens/main_screen.h"

#include "services/session_manager.h"
#include "widgets/navigation_bar.h"
#include "widgets/placeholder_page.h"
#include "widgets/responsive_layout.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Both bars are built from this list, so its order must match the Tab enum and the page order in
// _buildScreens: index 3 is Team in all three.
QList<NavigationBar::Destination> destinations()
{
    return {
        {QStringLiteral("Entry"), AppIcons::AddCircle},
        {QStringLiteral("Gallery"), AppIcons::PhotoLibrary},
        {QStringLiteral("Tools"), AppIcons::Handyman},
        {QStringLiteral("Team"), AppIcons::Group},
        {QStringLiteral("Settings"), AppIcons::Settings},
    };
}
} // namespace

MainScreen::MainScreen(QWidget *parent)
    : Screen(parent)
    , _tabStack(new QStackedWidget)
{
    setObjectName(QStringLiteral("mainScreen"));
    _tabStack->setObjectName(QStringLiteral("tabStack"));
    _buildScreens();

    // The narrow body starts with only the bottom bar; placeTabs later inserts the stack above it.
    auto *narrow = new QWidget;
    narrow->setObjectName(QStringLiteral("narrowBody"));
    _narrowSlot = new QVBoxLayout(narrow);
    _narrowSlot->setContentsMargins(0, 0, 0, 0);
    _narrowSlot->setSpacing(0);
    _bottomBar = new NavigationBar(destinations(), Qt::Horizontal, narrow);
    _narrowSlot->addWidget(_bottomBar);

    // The wide body holds the rail and a one-pixel divider; placeTabs appends the stack to their
    // right.
    auto *wide = new QWidget;
    wide->setObjectName(QStringLiteral("wideBody"));
    _wideSlot = new QHBoxLayout(wide);
    _wideSlot->setContentsMargins(0, 0, 0, 0);
    _wideSlot->setSpacing(0);
    _rail = new NavigationBar(destinations(), Qt::Vertical, wide);
    auto *divider = new QFrame(wide);
    divider->setObjectName(QStringLiteral("railDivider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0; background: #E0E0E0;"));
    _wideSlot->addWidget(_rail);
    _wideSlot->addWidget(divider);

    // Any modeChanged emitted while ResponsiveLayout was being built came before this connection
    // and is not seen here.
    _layout = new ResponsiveLayout(narrow, wide, this);
    connect(_layout, &ResponsiveLayout::modeChanged, this, &MainScreen::placeTabs);
    // Puts the stack in the wide body at first; later switches arrive through modeChanged.
    placeTabs(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(_layout);

    // Both bars start on the same tab and both feed changeTab, which writes the new index back to
    // each, so the hidden bar stays in step.
    for (NavigationBar *bar : {_bottomBar, _rail}) {
        bar->setCurrentIndex(_currentTab);
        connect(bar, &NavigationBar::destinationSelected, this, &MainScreen::changeTab);
    }

    // Ctrl+1 to Ctrl+5 switch tabs from the keyboard.
    for (int i = 0; i < _tabs.size(); ++i) {
        // Qt::Key_1 + i gives Key_1 to Key_5 for the five pages; for example, i = 3 is Ctrl+4 and
        // opens Team.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        // The shortcuts work only while the focus is inside this screen, so other widgets keep
        // these keys.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, i] { changeTab(i); });
    }

    // Coming back to the foreground reaches onResumed through onApplicationStateChanged.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainScreen::onApplicationStateChanged);
    // The realtime channel and the background chat sync start here once they exist.
    QTimer::singleShot(0, this, &MainScreen::_maybeShowOnboarding);
}

// _chatSyncTimer stays null until something creates it; the check keeps the destructor from
// stopping a null timer.
MainScreen::~MainScreen()
{
    if (_chatSyncTimer)
        _chatSyncTimer->stop();
    onDetached();
}

// Walks up the parent chain starting at the widget itself, so a page or any child of a page finds
// its MainScreen; a widget outside one, or null, gives nullptr.
MainScreen *MainScreen::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *m = qobject_cast<MainScreen *>(w))
            return m;
    }
    return nullptr;
}

void MainScreen::_buildScreens()
{
    // Every tab is built once and kept alive; switching only changes which is shown.
    const QStringList titles = {QStringLiteral("Entry"), QStringLiteral("Gallery"), QStringLiteral("Tools"),
                                QStringLiteral("Team"), QStringLiteral("Settings")};
    const QStringList names = {QStringLiteral("entryTab"), QStringLiteral("galleryTab"), QStringLiteral("tools_tab"),
                               QStringLiteral("friends_tab"), QStringLiteral("settings_tab")};
    for (int i = 0; i < titles.size(); ++i) {
        QWidget *page = new PlaceholderPage(titles[i]);
        page->setObjectName(names[i]);
        _tabs.append(page);
        _tabStack->addWidget(page);
    }
    // These are QPointer copies of the Entry and Gallery pages. They turn null if those pages are
    // deleted, and the checks in changeTab and refreshGallery rely on that.
    _entryKey = _tabs[EntryTab];
    _galleryKey = _tabs[GalleryTab];
    _tabStack->setCurrentIndex(_currentTab);
}

// Adding a widget to a layout reparents it to that layout's widget, which takes it out of the
// other body. In the narrow body it goes at index 0, above the bottom bar; in the wide body it
// goes after the rail and divider. Stretch 1 gives it the spare room either way.
void MainScreen::placeTabs(bool wide)
{
    if (wide)
        _wideSlot->addWidget(_tabStack, 1);
    else
        _narrowSlot->insertWidget(0, _tabStack, 1);
    // Qt hides a widget whose parent changes, so the stack is shown again after every move.
    _tabStack->show();
}

bool MainScreen::isWideLayout() const
{
    return _layout->isWide();
}

QWidget *MainScreen::tab(int index) const
{
    return _tabs.value(index);
}

void MainScreen::changeTab(int index)
{
    // Indices outside 0..4 are ignored; a stray 5 changes nothing.
    if (index < 0 || index >= _tabs.size())
        return;
    _currentTab = index;
    _tabStack->setCurrentIndex(index);
    // Both bars are updated, not just the one that was clicked, so a later layout switch shows the
    // right selection.
    _bottomBar->setCurrentIndex(index);
    _rail->setCurrentIndex(index);
    if (index == EntryTab) {
        // The call is deferred to the event loop so the new page is already current when it
        // reloads. The call goes by method name, so if the page has no such invokable,
        // invokeMethod just returns false. Gallery below works the same way.
        QTimer::singleShot(0, this, [this] {
            if (_entryKey)
                QMetaObject::invokeMethod(_entryKey, "_loadSettingsAndCheckShow");
        });
    } else if (index == GalleryTab) {
        QTimer::singleShot(0, this, [this] {
            if (_galleryKey)
                QMetaObject::invokeMethod(_galleryKey, "refreshData");
        });
    } else if (index == TeamTab) {
        // Opening Team clears its badge.
        setUnreadTeamCount(0);
    }
}

void MainScreen::refreshGallery()
{
    if (_galleryKey)
        QMetaObject::invokeMethod(_galleryKey, "refreshData");
}

QString MainScreen::badgeText(int count)
{
    if (count <= 0)
        return {};
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

void MainScreen::setUnreadTeamCount(int count)
{
    // Negative counts clamp to 0; for example, addUnreadTeamCount(-5) from 2 stores 0 and hides
    // the badge. The signal is emitted even when the value did not change.
    _unreadTeamCount = qMax(0, count);
    const QString text = badgeText(_unreadTeamCount);
    _bottomBar->setBadge(TeamTab, text);
    _rail->setBadge(TeamTab, text);
    emit unreadTeamCountChanged(_unreadTeamCount);
}

// Runs once, deferred from the constructor, and marks the check done only when the session holds
// an email.
void MainScreen::_maybeShowOnboarding()
{
    if (!SessionManager::instance().email.isEmpty())
        _onboardingChecked = true;
}

// Only becoming active counts; going inactive, hidden or suspended does nothing here.
void MainScreen::onApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        onResumed();
}

void MainScreen::onResumed()
{
    // Back in the foreground: the realtime channel reconnects and one chat
    // sync pass runs once those services exist.
}

void MainScreen::onDetached()
{
    // The window is going away: the realtime channel disconnects here.
}
