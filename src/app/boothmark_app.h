#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include "app/app_window.h"

class AppTranslator;
class QTranslator;

// The application object: start-up sequence, the window with the root
// navigator, theme, locale and fonts, and the sign-out on a rejected token.
class BoothmarkApp : public QObject
{
    Q_OBJECT
public:
    // The whole program: start-up steps in order, then the event loop.
    static int main(int argc, char *argv[]);

    static BoothmarkApp *instance();

    // The start-up decision: a stored non-empty "user_email" and a held token.
    static QCoro::Task<bool> decideIsLoggedIn();

    // Signs the user out after the service rejected the token; concurrent
    // calls sign out once.
    static QCoro::Task<void> _handleAuthFailure();
    static bool authFailureInProgress();

    // Runs the start-up steps after the application object exists; returns
    // false when start-up must fail (no SQLite).
    QCoro::Task<bool> startUp();
    // Builds the window with the splash screen.
    void run(bool isLoggedIn);

    AppWindow *window() const { return _window; }

private:
    BoothmarkApp();
    QCoro::Task<void> checkDatabase();
    void applyLocale();
    void applyFonts();

    QPointer<AppWindow> _window;
    AppTranslator *_translator;
    QTranslator *_qtTranslator;
};
