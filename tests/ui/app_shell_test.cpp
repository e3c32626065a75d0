/*
 * Qt Test case for the application shell: the start-up signed-in decision, the 600-pixel layout
 * switch, the team badge, tab switching, sign-out after rejected requests, splash-screen
 * navigation and the Navigator stack. Most tests build their own AppWindow and push a MainScreen
 * onto its navigator, then drive it through widgets, keys or public methods. init gives every test
 * an empty home folder, reset process state and an in-memory secret backend that the tests seed
 * directly through _secrets->values. The sign-out test answers requests from a LocalHttpFixture
 * whose address it puts into BOOTHMARK_SERVICE_URL.
 */
#include "support/local_http_fixture.h"
#include "support/test_env.h"

#include "app/app_window.h"
#include "app/boothmark_app.h"
#include "app/navigator.h"
#include "platform/memory_secret_backend.h"
#include "platform/preference_store.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/video_splash_screen.h"
#include "services/api_service.h"
#include "widgets/navigation_bar.h"
#include "widgets/placeholder_page.h"
#include "widgets/responsive_layout.h"
#include "widgets/snack_bar.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QToolButton>

class AppShellTest : public QObject
{
    Q_OBJECT
    MemorySecretBackend *_secrets = nullptr;

private slots:
    // Runs before every test function, so _secrets is a new backend each time and must not be kept
    // from one test to the next.
    void init()
    {
        TestEnv::freshHome();
        TestEnv::resetProcessState();
        _secrets = TestEnv::useMemorySecrets();
    }

    // A null e-mail means the preference is never written, unlike the empty string of the row
    // above. Both must give false, so being signed in needs a non-empty e-mail as well as a token.
    void startUpDecision_data()
    {
        QTest::addColumn<QString>("email"); // null = key absent
        QTest::addColumn<bool>("token");
        QTest::addColumn<bool>("expected");
        QTest::newRow("e-mail and token") << "a@b.c" << true << true;
        QTest::newRow("empty e-mail with token") << "" << true << false;
        QTest::newRow("no e-mail key with token") << QString() << true << false;
        QTest::newRow("e-mail without token") << "a@b.c" << false << false;
    }
    void startUpDecision()
    {
        QFETCH(QString, email);
        QFETCH(bool, token);
        QFETCH(bool, expected);
        // isNull rather than isEmpty, so the empty-string row still writes an empty value under
        // the key.
        if (!email.isNull())
            PreferenceStore::instance().setString(QStringLiteral("user_email"), email);
        if (token)
            _secrets->values.insert(QStringLiteral("bm_auth_token"), QStringLiteral("tok"));
        // decideIsLoggedIn returns a QCoro task; waitFor keeps the event loop running until it
        // completes.
        QCOMPARE(QCoro::waitFor(BoothmarkApp::decideIsLoggedIn()), expected);
    }

    void layoutSwitchesAt600Pixels()
    {
        // 600 is the first wide width, so the switch lies between 599 and 600.
        QCOMPARE(ResponsiveLayout::isWideFor(599), false);
        QCOMPARE(ResponsiveLayout::isWideFor(600), true);
        AppWindow window;
        auto *main = new MainScreen();
        window.navigator()->push(main);
        window.show();
        // The layout flag changes only after the resize has gone through the event loop, hence the
        // polling QTRY_VERIFY instead of a plain check.
        window.resize(599, 700);
        QTRY_VERIFY(!main->isWideLayout());
        QVERIFY(main->bottomBar()->isVisible());
        QVERIFY(!main->rail()->isVisible());
        // The current tab stays visible in both layouts; only the navigation bar is swapped.
        QVERIFY(main->tab(0)->isVisible());
        window.resize(600, 700);
        QTRY_VERIFY(main->isWideLayout());
        QVERIFY(main->rail()->isVisible());
        QVERIFY(!main->bottomBar()->isVisible());
        QVERIFY(main->tab(0)->isVisible());
    }

    void badge_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // Zero gives an empty text, which the loop below reads as a hidden badge; any count above
        // 99, such as 100 or 2500, is capped at "99+".
        QTest::newRow("0 hides") << 0 << "";
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
        QTest::newRow("2500") << 2500 << "99+";
    }
    void badge()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(MainScreen::badgeText(count), text);
        AppWindow window;
        auto *main = new MainScreen();
        window.navigator()->push(main);
        window.show();
        main->setUnreadTeamCount(count);
        // Both bars carry their own badge and must agree, whichever of them the current width
        // shows.
        for (NavigationBar *bar : {main->bottomBar(), main->rail()}) {
            QCOMPARE(bar->badge(MainScreen::TeamTab)->text(), text);
            // isVisibleTo(bar) checks visibility relative to the bar itself, so the bar hidden at
            // this width does not fail the check.
            QCOMPARE(bar->badge(MainScreen::TeamTab)->isVisibleTo(bar), !text.isEmpty());
        }
    }

    void tabSwitchingEffectsAndKeptState()
    {
        AppWindow window;
        auto *main = new MainScreen();
        window.navigator()->push(main);
        window.show();
        auto *entry = qobject_cast<PlaceholderPage *>(main->tab(MainScreen::EntryTab));
        auto *gallery = qobject_cast<PlaceholderPage *>(main->tab(MainScreen::GalleryTab));
        QVERIFY(entry && gallery);
        // The QPointer turns null if the tools tab is deleted; the later check uses it to show
        // that switching tabs keeps every tab alive.
        QPointer<QWidget> tools = main->tab(MainScreen::ToolsTab);
        main->setUnreadTeamCount(5);

        // Through the rail's buttons, like a user.
        QTest::mouseClick(main->rail()->button(MainScreen::GalleryTab), Qt::LeftButton);
        // GalleryTab is index 1, so the rail click must select it directly.
        QCOMPARE(main->currentTab(), 1);
        // Entering the gallery refreshes it once; QTRY because the refresh may come after the
        // click returns.
        QTRY_COMPARE(gallery->refreshCount, 1);
        main->changeTab(MainScreen::TeamTab);
        // Opening the team tab clears the count of 5 set above.
        QCOMPARE(main->unreadTeamCount(), 0);
        main->changeTab(MainScreen::EntryTab);
        // Returning to the entry tab reloads its settings once.
        QTRY_COMPARE(entry->settingsReloadCount, 1);
        main->changeTab(MainScreen::SettingsTab);
        // Leaving for the settings tab triggers nothing more: both counters still read 1.
        QCOMPARE(gallery->refreshCount, 1);
        QCOMPARE(entry->settingsReloadCount, 1);
        QVERIFY(tools); // never disposed
        QCOMPARE(main->tab(MainScreen::GalleryTab), gallery);
        QCOMPARE(main->rail()->currentIndex(), int(MainScreen::SettingsTab));
        QCOMPARE(main->bottomBar()->currentIndex(), int(MainScreen::SettingsTab));
        QCOMPARE(MainScreen::of(entry), main);
        // refreshGallery refreshes even while the gallery is not the current tab, taking the count
        // from 1 to 2.
        main->refreshGallery();
        QCOMPARE(gallery->refreshCount, 2);
        // Keyboard: Ctrl+2 opens the gallery.
        window.activateWindow();
        main->setFocus();
        // The window is activated and the screen focused first, so the Ctrl+2 shortcut reaches the
        // screen.
        QTest::keyClick(main, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(main->currentTab(), int(MainScreen::GalleryTab));
    }

    void simultaneousAuthFailuresSignOutOnce()
    {
        LocalHttpFixture http;
        QVERIFY(http.start());
        // Sign-out succeeds, while every profile request is rejected with 401.
        http.setRoute(QStringLiteral("/api/boothmark/logout.php"), {200, R"({"status":"success"})", "application/json", 300});
        http.setRoute(QStringLiteral("/api/boothmark/get_profile.php"), {401, R"({"status":"error"})", "application/json", 0});
        qputenv("BOOTHMARK_SERVICE_URL", http.baseUrl().toUtf8());
        PreferenceStore::instance().setString(QStringLiteral("user_email"), QStringLiteral("a@b.c"));
        _secrets->values.insert(QStringLiteral("bm_auth_token"), QStringLiteral("tok"));
        // The app's own handler is installed, so a 401 runs the real sign-out path.
        ApiService::setAuthFailureHandler(&BoothmarkApp::_handleAuthFailure);

        AppWindow window;
        // The navigator is made the root, so the sign-out acts on the stack that is checked at the
        // end.
        Navigator::setRoot(window.navigator());
        window.navigator()->push(new MainScreen());
        window.show();
        const int snacksBefore = SnackBar::shownCount();
        // Two requests rejected together.
        auto a = ApiService::getProfile(QStringLiteral("a@b.c"));
        auto b = ApiService::getProfile(QStringLiteral("a@b.c"));
        QCoro::waitFor(a);
        QCoro::waitFor(b);
        // Waits until the handler is done, so the state checks below do not race it.
        QVERIFY(TestEnv::spinUntil([] { return !BoothmarkApp::authFailureInProgress(); }));
        QTRY_COMPARE(window.navigator()->depth(), 1);
        QVERIFY(qobject_cast<LoginScreen *>(window.navigator()->top()));
        QCOMPARE(http.hits(QStringLiteral("/api/boothmark/logout.php")), 1);
        QCOMPARE(SnackBar::shownCount() - snacksBefore, 1);
        QCOMPARE(SnackBar::current()->text(), QStringLiteral("Your session has expired. Please log in again."));
        // Both the stored e-mail and the secret token are gone after the sign-out.
        QVERIFY(!PreferenceStore::instance().contains(QStringLiteral("user_email")));
        QVERIFY(!_secrets->values.contains(QStringLiteral("bm_auth_token")));
    }

    void splashWithoutVideoNavigatesOnce()
    {
        AppWindow window;
        int mains = 0, logins = 0;
        // false means signed out, so only the second factory may run; each factory counts its
        // calls. The video path does not exist.
        auto *splash = new VideoSplashScreen(
            false, [&] { ++mains; return new Screen(); }, [&] { ++logins; return new Screen(); },
            QStringLiteral("/nonexistent/BoothmarkLogo.mp4"), 300);
        QPointer<VideoSplashScreen> guard(splash);
        window.navigator()->push(splash);
        window.show();
        // A missing video must open the login screen once; the wait that follows shows that the
        // fallback timer does not navigate a second time.
        QTRY_COMPARE(logins, 1);
        QTest::qWait(500); // past the shortened fallback timer
        QCOMPARE(logins, 1);
        QCOMPARE(mains, 0);
        // Depth 1: the splash was replaced by the login screen, not covered by it.
        QCOMPARE(window.navigator()->depth(), 1);
    }

    void splashFallbackTimerOpensMainWhenSignedIn()
    {
        AppWindow window;
        int mains = 0;
        // A file that exists but is no video: either way exactly one navigation.
        auto *splash = new VideoSplashScreen(
            true, [&] { ++mains; return new Screen(); }, [] { return new Screen(); },
            QStringLiteral(BOOTHMARK_TEST_FIXTURES "/../CMakeLists.txt"), 200);
        window.navigator()->push(splash);
        window.show();
        QTRY_COMPARE(mains, 1);
        // 400 ms is past the 200 ms passed above, so a second navigation would show up here.
        QTest::qWait(400);
        QCOMPARE(mains, 1);
    }

    void navigatorResultsAndStackReplacement()
    {
        Navigator nav;
        auto *first = new Screen();
        nav.push(first);
        auto *second = new Screen();
        QVariant result;
        bool done = false;
        // pushForResult gives a task that completes with the value passed to pop; QCoro::connect
        // calls the lambda then, with &nav as context object.
        QCoro::connect(nav.pushForResult(second), &nav, [&](const QVariant &r) {
            result = r;
            done = true;
        });
        QCOMPARE(nav.top(), second);
        nav.pop(QStringLiteral("picked"));
        // The result arrives through the event loop, not inside pop, hence the wait.
        QVERIFY(TestEnv::spinUntil([&] { return done; }));
        QCOMPARE(result.toString(), QStringLiteral("picked"));
        QCOMPARE(nav.top(), first);
        nav.pop(); // never pops the last screen
        QCOMPARE(nav.depth(), 1);
        nav.push(new Screen());
        QPointer<Screen> guard(first);
        auto *fresh = new Screen();
        // replaceAll drops every screen, both first and the one pushed just before, and leaves
        // only fresh.
        nav.replaceAll(fresh);
        QCOMPARE(nav.depth(), 1);
        QVERIFY(!first->isMounted());
        // first is unmounted at once but deleted later, so QTRY waits for the QPointer to clear.
        QTRY_VERIFY(!guard);
    }
};

BOOTHMARK_TEST_MAIN(AppShellTest)
#include "app_shell_test.moc"
