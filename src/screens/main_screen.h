#pragma once

#include "app/screen.h"

#include <QPointer>

class NavigationBar;
class QStackedWidget;
class QTimer;
class ResponsiveLayout;
class QHBoxLayout;
class QVBoxLayout;

// The main window's content: five tabs kept alive side by side (Entry,
// Gallery, Tools, Team, Settings), a bottom bar below 600 pixels of width
// and a navigation rail from 600 on, and the Team tab's unread badge.
class MainScreen : public Screen
{
    Q_OBJECT
public:
    enum Tab { EntryTab = 0, GalleryTab = 1, ToolsTab = 2, TeamTab = 3, SettingsTab = 4 };

    explicit MainScreen(QWidget *parent = nullptr);
    ~MainScreen() override;

    // The main screen that holds `widget`, or nullptr.
    static MainScreen *of(QWidget *widget);

    void changeTab(int index);
    void refreshGallery();

    int currentTab() const { return _currentTab; }
    QWidget *tab(int index) const;
    QWidget *entryScreen() const { return _entryKey; }
    QWidget *galleryScreen() const { return _galleryKey; }

    int unreadTeamCount() const { return _unreadTeamCount; }
    void setUnreadTeamCount(int count);
    void addUnreadTeamCount(int delta) { setUnreadTeamCount(_unreadTeamCount + delta); }
    // The badge's text: empty (hidden) at 0, the count below 100, else "99+".
    static QString badgeText(int count);

    bool onboardingChecked() const { return _onboardingChecked; }
    bool isWideLayout() const;
    NavigationBar *bottomBar() const { return _bottomBar; }
    NavigationBar *rail() const { return _rail; }

signals:
    void unreadTeamCountChanged(int count);

private:
    void _buildScreens();
    void _maybeShowOnboarding();
    void placeTabs(bool wide);
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onResumed();
    void onDetached();

    int _currentTab = 0;
    int _unreadTeamCount = 0;
    bool _onboardingChecked = false;
    QPointer<QWidget> _entryKey;
    QPointer<QWidget> _galleryKey;
    QList<QWidget *> _tabs;
    QStackedWidget *_tabStack;
    NavigationBar *_bottomBar;
    NavigationBar *_rail;
    ResponsiveLayout *_layout;
    QVBoxLayout *_narrowSlot;
    QHBoxLayout *_wideSlot;
    QTimer *_chatSyncTimer = nullptr;
};
