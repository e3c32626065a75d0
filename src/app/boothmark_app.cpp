/*
 * Runs the client's start-up and keeps its global look and language current. main creates the
 * QApplication and one BoothmarkApp, then starts startUp. startUp checks the SQLite driver, loads
 * the session, rates, language and font, decides the login state, installs the token-failure
 * handler and calls run, which builds the window. run applies theme, translators and fonts and
 * reapplies them on change signals. Two function-local statics hold the instance pointer and the
 * flag that lets only one sign-out run at a time.
 */
#include "app/boothmark_app.h"

#include "app/app_window.h"
#include "app/navigator.h"
#include "app/theme.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_translator.h"
#include "platform/preference_store.h"
#include "platform/ui/share_sheet.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/video_splash_screen.h"
#include "services/api_service.h"
#include "services/currency_service.h"
#include "services/database_service.h"
#include "services/font_download_service.h"
#include "services/session_manager.h"
#include "widgets/modal_dialog.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <QTranslator>
#include <iostream>

Q_LOGGING_CATEGORY(lcApp, "boothmark.app")

namespace {
// A function-local static returned by reference, so the constructor can store the instance that
// instance() returns.
BoothmarkApp *&appSlot()
{
    static BoothmarkApp *a = nullptr;
    return a;
}

bool &authFailureFlag()
{
    static bool inProgress = false;
    return inProgress;
}

// Start-up ignores font errors: the language renders with the fonts present.
QCoro::Task<void> loadFontIgnoringErrors(QString code)
{
    // Errors are caught here because startUp starts this task without awaiting it.
    try {
        co_await FontDownloadService::instance().ensureLoaded(code);
    } catch (const std::exception &e) {
        qCInfo(lcApp) << "Script font not loaded:" << e.what();
    }
}
} // namespace

BoothmarkApp::BoothmarkApp()
    : _translator(new AppTranslator(this))
    , _qtTranslator(new QTranslator(this))
{
    appSlot() = this;
}

BoothmarkApp *BoothmarkApp::instance()
{
    return appSlot();
}

bool BoothmarkApp::authFailureInProgress()
{
    return authFailureFlag();
}

QCoro::Task<bool> BoothmarkApp::decideIsLoggedIn()
{
    PreferenceStore &prefs = PreferenceStore::instance();
    // A missing key and an empty stored address both mean logged out; only otherwise is the token
    // asked for.
    if (!prefs.contains(QStringLiteral("user_email")))
        co_return false;
    if (prefs.stringOr(QStringLiteral("user_email"), QString()).isEmpty())
        co_return false;
    co_return co_await ApiService::hasToken();
}

QCoro::Task<void> BoothmarkApp::_handleAuthFailure()
{
    // A second rejection that arrives while the first sign-out is still awaiting returns at once.
    if (authFailureFlag())
        co_return;
    authFailureFlag() = true;
    // The destructor clears the flag when the coroutine ends, also when it ends by exception.
    struct Reset {
        ~Reset() { authFailureFlag() = false; }
    } reset;
    co_await SessionManager::instance().clearSession();
    // Before the window exists, root() is null and only the session is cleared.
    if (Navigator *nav = Navigator::root()) {
        nav->replaceAll(new LoginScreen());
        SnackBar::show(nav, ::tr(QStringLiteral("Your session has expired. Please log in again.")));
    }
}

QCoro::Task<bool> BoothmarkApp::startUp()
{
    // The database layer needs Qt's SQLite driver; without it nothing works.
    if (!DatabaseService::initialize()) {
        std::cerr << "Boothmark cannot start: the SQLite driver of Qt (QSQLITE) is not installed." << std::endl;
        co_return false;
    }
    // Order matters: the session is loaded before decideIsLoggedIn, and the language before the
    // font load and before run applies it.
    co_await SessionManager::instance().loadSession();
    co_await CurrencyService::loadSavedRates();
    // Not awaited: the rate update goes on in the background.
    CurrencyService::updateExchangeRates(); // runs on by itself
    try {
        co_await AppLocaleController::instance().initialize();
    } catch (const std::exception &e) {
        // A damaged translation table must not stop the program: it stays in English.
        qCWarning(lcApp) << "Language could not be loaded:" << e.what();
    }
    // Started without co_await; start-up goes on while the font loads.
    loadFontIgnoringErrors(AppLocaleController::instance().currentCode());
    const bool isLoggedIn = co_await decideIsLoggedIn();
    // The handler is installed after the login decision, just before the window is built.
    ApiService::setAuthFailureHandler(&BoothmarkApp::_handleAuthFailure);
    run(isLoggedIn);
    // Started after run so that _window exists as the dialog's parent; start-up does not wait for
    // it.
    checkDatabase();
    co_return true;
}

QCoro::Task<void> BoothmarkApp::checkDatabase()
{
    // Opening the database early tells the user at once when the file is
    // damaged; the file itself is never touched.
    QString detail;
    try {
        co_await DatabaseService::getUniqueVendors();
    } catch (const std::exception &e) {
        // The database service's own open error is preferred; the exception text is the fallback.
        detail = DatabaseService::openError();
        if (detail.isEmpty())
            detail = QString::fromUtf8(e.what());
    }
    if (!detail.isEmpty()) {
        qCWarning(lcApp).noquote() << "Database unavailable:" << detail;
        const QString text = ::tr(QStringLiteral("The local database could not be opened: ") + detail) + QStringLiteral("\n\n")
                             + ::tr(QStringLiteral("Your file has been kept; move it aside or contact support to rescue it."));
        co_await ModalDialog::inform(_window, QStringLiteral("Boothmark"), text);
    }
}

void BoothmarkApp::run(bool isLoggedIn)
{
    Theme::apply(*qApp);
    // Installed once here; applyLocale then removes and reinstalls it on every change.
    QCoreApplication::installTranslator(_translator);
    applyLocale();
    applyFonts();
    connect(&AppLocaleController::instance(), &AppLocaleController::changed, this, &BoothmarkApp::applyLocale);
    connect(&FontDownloadService::instance(), &FontDownloadService::changed, this, &BoothmarkApp::applyFonts);
    ShareSheet::install();

    // WA_DeleteOnClose deletes the window when it is closed; _window is a QPointer and becomes
    // null then.
    _window = new AppWindow();
    _window->setAttribute(Qt::WA_DeleteOnClose);
    Navigator::setRoot(_window->navigator());
    // The splash gets factories, so only the screen it leads to is built.
    _window->navigator()->push(new VideoSplashScreen(
        isLoggedIn, [] { return new MainScreen(); }, [] { return new LoginScreen(); }));
    _window->show();
}

void BoothmarkApp::applyLocale()
{
    const AppLocaleController &c = AppLocaleController::instance();
    QLocale::setDefault(c.currentLocale());
    // Qt's own texts (standard buttons and dialogs) in the same language.
    QCoreApplication::removeTranslator(_qtTranslator);
    // When no qtbase file exists for the locale, Qt's translator stays removed and Qt's own texts
    // stay untranslated.
    if (_qtTranslator->load(c.currentLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(_qtTranslator);
    // Installing our translator again sends every widget a LanguageChange.
    QCoreApplication::removeTranslator(_translator);
    QCoreApplication::installTranslator(_translator);
    // The layout direction follows the locale, so right-to-left languages mirror the whole
    // interface.
    QGuiApplication::setLayoutDirection(c.currentLocale().textDirection());
}

void BoothmarkApp::applyFonts()
{
    Theme::setFontFallbacks(FontDownloadService::instance().registeredFamilies());
}

int BoothmarkApp::main(int argc, char *argv[])
{
    // Qt Multimedia reports how it renders video; that is not for the user's console.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.multimedia*=false\nqt.rhi*=false\ndefault.debug=false"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Boothmark"));
    QApplication::setOrganizationName(QStringLiteral("Boothmark"));
    QApplication::setApplicationDisplayName(QStringLiteral("Boothmark"));
    QApplication::setApplicationVersion(QStringLiteral(BOOTHMARK_VERSION));

    BoothmarkApp boothmark;
    bool failed = false;
    QCoro::Task<bool> startup = boothmark.startUp();
    // The callback can run before exec starts, when exit(1) has no loop to end; the failed flag
    // then makes main return 1 directly.
    QCoro::connect(std::move(startup), &boothmark, [&failed](bool ok) {
        if (!ok) {
            failed = true;
            QCoreApplication::exit(1);
        }
    });
    if (failed)
        return 1;
    return app.exec();
}
