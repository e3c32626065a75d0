/*
 * Drives sign-in, registration, verification and password reset through the real screens against
 * one TestService started for the whole case, whose address goes into BOOTHMARK_SERVICE_URL. Every
 * test gets a fresh home, in-memory secrets, a loaded session and a new AppWindow whose navigator
 * is the root, and the window is deleted afterwards. Helpers find widgets by object name, type and
 * click like a user, and wait with TestEnv::spinUntil; snack bars count only if shown after the
 * count taken in init. All tests share the service, so each uses its own random e-mail address,
 * and mailed codes are read from the service's outbox.
 */
#include "support/test_env.h"
#include "support/test_service.h"

#include "app/app_window.h"
#include "app/navigator.h"
#include "l10n/app_language.h"
#include "l10n/app_locale_controller.h"
#include "platform/device_info.h"
#include "platform/memory_secret_backend.h"
#include "platform/preference_store.h"
#include "screens/create_account_screen.h"
#include "screens/forgot_password_screen.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/verification_screen.h"
#include "services/api_service.h"
#include "services/database_service.h"
#include "services/session_manager.h"
#include "widgets/snack_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>
#include <QUuid>

// Sign-in, registration, verification and password reset, driven through
// the screens against the real reference service.
class SignInTest : public QObject
{
    Q_OBJECT
    TestService _svc;
    // Replaced in every init; it points at the backend of the running test only.
    MemorySecretBackend *_secrets = nullptr;
    AppWindow *_window = nullptr;
    // SnackBar::shownCount() as it stood when the test began, so waitForSnack ignores bars from
    // earlier tests.
    int _snacksBefore = 0;

    Navigator *nav() const { return _window->navigator(); }

    // Null when the top screen is not a T, which lets callers poll it inside spinUntil.
    template<typename T>
    T *top() const
    {
        return qobject_cast<T *>(nav()->top());
    }

    template<typename T>
    static T *child(QWidget *screen, const char *name)
    {
        // Only warns and returns null; the caller's QVERIFY then records the failure with the
        // missing name already logged.
        T *w = screen->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qWarning("no child named %s", name);
        return w;
    }

    static QString uniqueEmail(const QString &prefix)
    {
        // The first 10 hex digits of a random UUID, without braces, give each account its own
        // address on the shared service; all of it is lower case.
        return prefix + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::Id128).left(10)
               + QStringLiteral("@example.com");
    }

    // The newest snack bar shown since the test began, with its text and kind.
    bool waitForSnack(const QString &text, SnackBar::Kind kind)
    {
        // Requires a new bar since the test began as well as the exact text, so a leftover bar
        // with the same words does not count.
        const bool seen = TestEnv::spinUntil([&] {
            SnackBar *bar = SnackBar::current();
            return SnackBar::shownCount() > _snacksBefore && bar && bar->text() == text;
        });
        if (!seen) {
            qWarning("snack bar %s not shown; current: %s", qPrintable(text),
                     SnackBar::current() ? qPrintable(SnackBar::current()->text()) : "none");
            return false;
        }
        // A matching text with the wrong kind still returns false, so the caller's check fails.
        return SnackBar::current()->kind() == kind;
    }

    LoginScreen *openLogin()
    {
        // replaceAll leaves the login screen as the only screen; null if it never reports itself
        // opened, since opening does work of its own such as signing out.
        nav()->replaceAll(new LoginScreen());
        auto *login = top<LoginScreen>();
        if (!TestEnv::spinUntil([login] { return login->isOpened(); }))
            return nullptr;
        return login;
    }

    static void typeInto(QWidget *screen, const char *name, const QString &text)
    {
        QLineEdit *edit = child<QLineEdit>(screen, name);
        // QVERIFY in a void helper records the failure and leaves only the helper; the test goes
        // on.
        QVERIFY(edit);
        // Cleared first, because the login screen may have filled in a remembered value.
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    static void click(QWidget *screen, const char *name)
    {
        QPushButton *button = child<QPushButton>(screen, name);
        QVERIFY(button);
        // A disabled button would swallow the click without a sign, so that is checked first.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Signs in through the screen and waits for the main window.
    bool signIn(const QString &email, const QString &password, bool remember)
    {
        LoginScreen *login = openLogin();
        if (!login)
            return false;
        typeInto(login, "emailField", email);
        typeInto(login, "passwordField", password);
        // Return in the password field submits the form, the same as the button.
        child<QCheckBox>(login, "rememberMeCheck")->setChecked(remember);
        QTest::keyClick(child<QLineEdit>(login, "passwordField"), Qt::Key_Return);
        // Allows 20 s, since signing in includes restoring products from the service.
        return TestEnv::spinUntil([this] { return top<MainScreen>() != nullptr; }, 20000);
    }

    // Builds one product as the service stores it, with fixed vendor, show, price, currency and
    // date, compact JSON ready for sync_product.php.
    QString serverProductJson(const QString &uuid, const QString &name)
    {
        QJsonObject product{{QStringLiteral("uuid"), uuid},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("vendor"), QStringLiteral("Vendor ") + name},
                            {QStringLiteral("show"), QStringLiteral("Canton Fair")},
                            {QStringLiteral("price"), 2.5},
                            {QStringLiteral("currency"), QStringLiteral("USD")},
                            {QStringLiteral("date"), QStringLiteral("2024-04-15 10:00:00")}};
        return QString::fromUtf8(QJsonDocument(product).toJson(QJsonDocument::Compact));
    }

    static QStringList localUuids()
    {
        QStringList uuids;
        // Reads the local database; waitFor keeps the event loop running until the query
        // completes.
        for (const QVariantMap &row : QCoro::waitFor(DatabaseService::getProducts()))
            uuids << row.value(QStringLiteral("uuid")).toString();
        return uuids;
    }

private slots:
    void initTestCase()
    {
        // Started once for all tests; if it fails, every test is skipped along with the case.
        QVERIFY(_svc.start());
        qputenv("BOOTHMARK_SERVICE_URL", _svc.baseUrl().toUtf8());
    }

    void init()
    {
        TestEnv::freshHome();
        TestEnv::resetProcessState();
        _secrets = TestEnv::useMemorySecrets();
        // Loads the session from the freshly emptied storage before the window and screens exist.
        QCoro::waitFor(SessionManager::instance().loadSession());
        _window = new AppWindow();
        // Screens that navigate on their own act on the root navigator, so it must be this
        // window's.
        Navigator::setRoot(_window->navigator());
        _window->show();
        // Taken after the window is shown, so only bars from the test body count.
        _snacksBefore = SnackBar::shownCount();
    }

    void cleanup()
    {
        // Deleting the window each time lets the next init start from nothing; the short qWait
        // lets deferred deletions and other pending events run.
        delete _window;
        _window = nullptr;
        QTest::qWait(10);
    }

    // A new user: register with a new organisation, verify with the mailed
    // code, sign in with an e-mail typed with capitals and blanks, and land
    // in the main window with the service's products restored.
    void registerVerifySignInAndRestore()
    {
        const QString email = uniqueEmail(QStringLiteral("newbie"));
        // A random suffix makes the organisation new to the shared service, so the check below
        // must report it as absent.
        const QString org = QStringLiteral("Acme ") + QUuid::createUuid().toString(QUuid::Id128).left(6);
        LoginScreen *login = openLogin();
        QVERIFY(login);

        click(login, "createAccountLink");
        auto *create = top<CreateAccountScreen>();
        QVERIFY(create);
        // Registration is pushed over the login screen.
        QCOMPARE(nav()->depth(), 2);
        typeInto(create, "emailField", email);
        typeInto(create, "passwordField", QStringLiteral("s3cret-pass"));
        typeInto(create, "orgField", org);
        click(create, "checkOrgButton");
        // The check runs over the network, so the test waits for orgChecked before reading
        // orgExists.
        QVERIFY(TestEnv::spinUntil([create] { return create->orgChecked(); }));
        QCOMPARE(create->orgExists(), false);
        QVERIFY(child<QFrame>(create, "orgBox")->isVisibleTo(create));
        QCOMPARE(child<QLabel>(create, "orgModeLabel")->text(), QStringLiteral("Create New Organization"));
        QVERIFY(child<QLineEdit>(create, "questionField")->isVisibleTo(create));
        typeInto(create, "questionField", QStringLiteral("First booth?"));
        typeInto(create, "answerField", QStringLiteral("Hall 5"));
        // Return in the last field submits the registration.
        QTest::keyClick(child<QLineEdit>(create, "answerField"), Qt::Key_Return);

        QVERIFY(TestEnv::spinUntil([this] { return top<VerificationScreen>() != nullptr; }));
        QVERIFY(waitForSnack(QStringLiteral("Account created! Please verify your email."), SnackBar::Kind::Success));
        auto *verify = top<VerificationScreen>();
        // The screen carries the address in lower case, whatever was typed.
        QCOMPARE(verify->email(), email.toLower());
        QCOMPARE(nav()->depth(), 2); // registration replaced itself
        QCOMPARE(child<QLabel>(verify, "verificationPrompt")->text(),
                 QStringLiteral("Enter the 4-digit code sent to ") + email.toLower());

        // The code the service mailed, read from its outbox; a verification code has four digits.
        const QString code = _svc.lastCode(email);
        QCOMPARE(code.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QLineEdit *box = child<QLineEdit>(verify, QStringLiteral("codeBox%1").arg(i).toLatin1().constData());
            QTest::keyClicks(box, code.mid(i, 1));
            // After each of the first three digits the focus moves to the next box; the fourth
            // completes the code and sends it instead.
            if (i < 3)
                QVERIFY(TestEnv::spinUntil([verify, i] {
                    return verify->focusWidget()
                           && verify->focusWidget()->objectName() == QStringLiteral("codeBox%1").arg(i + 1);
                }));
        }
        // A verified account goes back to the login screen, leaving depth 1.
        QVERIFY(TestEnv::spinUntil([this] { return top<LoginScreen>() != nullptr; }));
        QVERIFY(waitForSnack(QStringLiteral("Account verified! You may now log in."), SnackBar::Kind::Success));
        QCOMPARE(nav()->depth(), 1);

        // The service holds two products; one of them is already on this computer.
        const QString token = _svc.login(email, QStringLiteral("s3cret-pass"));
        QVERIFY(!token.isEmpty());
        const QString known = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString missing = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QCOMPARE(_svc.postJson(QStringLiteral("sync_product.php"), serverProductJson(known, QStringLiteral("Lamp")).toUtf8(), token).first, 200);
        QCOMPARE(_svc.postJson(QStringLiteral("sync_product.php"), serverProductJson(missing, QStringLiteral("Vase")).toUtf8(), token).first, 200);
        // Same uuid as known but a different name, a later date and synced 0, so the restore must
        // keep this row.
        QVariantMap local{{QStringLiteral("uuid"), known}, {QStringLiteral("name"), QStringLiteral("Lamp (local edit)")},
                          {QStringLiteral("date"), QStringLiteral("2024-04-16 09:00:00")}, {QStringLiteral("synced"), 0}};
        QCoro::waitFor(DatabaseService::insertProduct(local));

        login = top<LoginScreen>();
        QVERIFY(TestEnv::spinUntil([login] { return login->isOpened(); }));
        // Capitals and blanks around the address; the values stored below are trimmed and lower
        // case.
        const QString typed = QStringLiteral("  ") + email.toUpper() + QStringLiteral(" ");
        typeInto(login, "emailField", typed);
        typeInto(login, "passwordField", QStringLiteral("s3cret-pass"));
        QPushButton *button = child<QPushButton>(login, "loginButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(TestEnv::spinUntil([login] { return login->statusText().startsWith(QStringLiteral("Restored")); }, 20000));
        // Only the missing product counts: two on the service, one already local, gives "Restored
        // 1 items".
        QCOMPARE(login->statusText(), QStringLiteral("Restored 1 items. Launching..."));
        QCOMPARE(button->text(), QStringLiteral("Restored 1 items. Launching..."));
        // The button carries the status text and stays disabled while the main window opens.
        QVERIFY(!button->isEnabled());
        QVERIFY(TestEnv::spinUntil([this] { return top<MainScreen>() != nullptr; }));
        QCOMPARE(nav()->depth(), 1);

        PreferenceStore &p = PreferenceStore::instance();
        const QString stored = email.toLower();
        QCOMPARE(p.getString(QStringLiteral("user_email")).value_or(QStringLiteral("<absent>")), stored);
        QCOMPARE(p.getString(QStringLiteral("display_email")).value_or(QStringLiteral("<absent>")), stored);
        QCOMPARE(p.getString(QStringLiteral("org_name")).value_or(QStringLiteral("<absent>")), org);
        QCOMPARE(p.getString(QStringLiteral("user_role")).value_or(QStringLiteral("<absent>")), QStringLiteral("owner"));
        // The remember box was never ticked, so remember_me is stored as false rather than left
        // absent.
        QVERIFY(p.getBool(QStringLiteral("remember_me")) == std::optional<bool>(false));
        QCOMPARE(SessionManager::instance().email, stored);
        QVERIFY(!ApiService::cachedToken().value_or(QString()).isEmpty());

        // Only the missing product came in; the local row kept its own data.
        const QStringList uuids = localUuids();
        QVERIFY(uuids.contains(known));
        QVERIFY(uuids.contains(missing));
        // The local copy of known keeps its own name; the service's "Lamp" did not overwrite it.
        for (const QVariantMap &row : QCoro::waitFor(DatabaseService::getProducts())) {
            if (row.value(QStringLiteral("uuid")).toString() == known)
                QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Lamp (local edit)"));
        }

        // The service learnt which computer signed in.
        const auto users = _svc.postForm(QStringLiteral("get_users.php"),
                                         {{QStringLiteral("email"), stored}, {QStringLiteral("role"), QStringLiteral("owner")}},
                                         *ApiService::cachedToken());
        // The user list is asked for with the app's cached token; its body must name this computer
        // as DeviceInfo::describe gives it.
        QCOMPARE(users.first, 200);
        QVERIFY2(users.second.contains(DeviceInfo::describe().toUtf8()), users.second.constData());
    }

    void unverifiedAccountOpensVerificationOnTop()
    {
        const QString email = uniqueEmail(QStringLiteral("pending"));
        // Registered straight over HTTP and never verified, so signing in must report the account
        // as unverified.
        const auto reg = _svc.postForm(QStringLiteral("register.php"),
                                       {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("pw1234")},
                                        {QStringLiteral("org_name"), QString()}, {QStringLiteral("security_question"), QString()},
                                        {QStringLiteral("security_answer"), QString()}});
        QCOMPARE(reg.first, 200);
        LoginScreen *login = openLogin();
        QVERIFY(login);
        typeInto(login, "emailField", email);
        typeInto(login, "passwordField", QStringLiteral("pw1234"));
        // Return in the e-mail field also submits the form.
        QTest::keyClick(child<QLineEdit>(login, "emailField"), Qt::Key_Return);

        QVERIFY(TestEnv::spinUntil([this] { return top<VerificationScreen>() != nullptr; }));
        QVERIFY(waitForSnack(QStringLiteral("Account not verified. Redirecting..."), SnackBar::Kind::Warning));
        QCOMPARE(nav()->depth(), 2);
        // Verification is pushed on top of the login screen, not swapped in: depth 2 with the same
        // login at the bottom.
        QCOMPARE(qobject_cast<LoginScreen *>(nav()->screens().first()), login);
        QVERIFY(TestEnv::spinUntil([login] { return !login->isLoading(); }));
        auto *verify = top<VerificationScreen>();
        QCOMPARE(verify->email(), email);

        // A wrong code empties the boxes and shows the service's message.
        QLineEdit *box0 = child<QLineEdit>(verify, "codeBox0");
        const QString code = _svc.lastCode(email);
        QCOMPARE(code.size(), 4);
        // Picks a four-digit code that surely differs from the real one: 2222 when the code is
        // 1111, else 1111.
        const QString wrong = code == QStringLiteral("1111") ? QStringLiteral("2222") : QStringLiteral("1111");
        QTest::keyClicks(box0, wrong.left(1));
        QTest::keyClicks(child<QLineEdit>(verify, "codeBox1"), wrong.mid(1, 1));
        QTest::keyClicks(child<QLineEdit>(verify, "codeBox2"), wrong.mid(2, 1));
        QVERIFY(!verify->isVerifying()); // three boxes are not a code
        QTest::keyClicks(child<QLineEdit>(verify, "codeBox3"), wrong.mid(3, 1));
        QVERIFY(waitForSnack(QStringLiteral("Invalid code."), SnackBar::Kind::Error));
        // After a refused code all boxes are emptied, so code() reads empty.
        QCOMPARE(verify->code(), QString());
        QVERIFY(!verify->isVerifying());
        QCOMPARE(top<VerificationScreen>(), verify);

        // A code pasted into one box fills all four and is checked.
        QGuiApplication::clipboard()->setText(code);
        // The paste goes into the third box, not the first, yet must fill all four.
        QLineEdit *box2 = child<QLineEdit>(verify, "codeBox2");
        box2->setFocus();
        // The pasted real code is checked at once and the screen returns to login.
        QTest::keySequence(box2, QKeySequence::Paste);
        QVERIFY(TestEnv::spinUntil([this] { return top<LoginScreen>() != nullptr; }));
        QVERIFY(waitForSnack(QStringLiteral("Account verified! You may now log in."), SnackBar::Kind::Success));
        QCOMPARE(nav()->depth(), 1);
    }

    void verificationBoxesSubmitOnlyWhenFull()
    {
        LoginScreen *login = openLogin();
        QVERIFY(login);
        // No code was ever sent to this address, so any code is refused with the "expired"
        // message.
        auto *verify = new VerificationScreen(QStringLiteral("nobody@example.com"));
        nav()->push(verify);
        QLineEdit *boxes[4];
        for (int i = 0; i < 4; ++i)
            boxes[i] = child<QLineEdit>(verify, QStringLiteral("codeBox%1").arg(i).toLatin1().constData());
        QTest::keyClicks(boxes[0], QStringLiteral("1"));
        QTest::keyClicks(boxes[1], QStringLiteral("2"));
        QTest::keyClicks(boxes[3], QStringLiteral("4")); // box 3 (index 2) still empty
        QVERIFY(!verify->isVerifying());
        QTest::keyClicks(boxes[0], QStringLiteral("x")); // digits only
        QCOMPARE(boxes[0]->text(), QStringLiteral("1"));
        QTest::keyClicks(boxes[2], QStringLiteral("3"));
        // code() joins the four boxes in order.
        QCOMPARE(verify->code(), QStringLiteral("1234"));
        QTest::keyClicks(boxes[3], QStringLiteral("4"));
        // The service refuses the code for this address, and the boxes are emptied again.
        QVERIFY(waitForSnack(QStringLiteral("Invalid or expired code."), SnackBar::Kind::Error));
        QCOMPARE(verify->code(), QString());
        // Escape goes back to the sign-in screen.
        QTest::keyClick(boxes[0], Qt::Key_Escape);
        QCOMPARE(top<LoginScreen>(), login);
    }

    void failedSignInShowsMessage_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        // Kind travels as an int through the test data and is cast back to SnackBar::Kind in the
        // test function.
        QTest::newRow("wrong password") << "not-it" << "Invalid email or password." << int(SnackBar::Kind::Error);
        // Blanks pass the empty check and are sent as an empty password.
        QTest::newRow("only blanks") << "   " << "Invalid email or password." << int(SnackBar::Kind::Error);
        // An empty password is caught before any request and reported with the Info kind.
        QTest::newRow("empty") << "" << "Missing Email/Password" << int(SnackBar::Kind::Info);
    }
    void failedSignInShowsMessage()
    {
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(int, kind);
        const QString email = uniqueEmail(QStringLiteral("wrongpw"));
        // The account exists and is verified, so only the password can be wrong.
        QVERIFY(_svc.createVerifiedUser(email, QStringLiteral("right-one")));
        LoginScreen *login = openLogin();
        QVERIFY(login);
        typeInto(login, "emailField", email);
        typeInto(login, "passwordField", password);
        click(login, "loginButton");
        QVERIFY(waitForSnack(message, SnackBar::Kind(kind)));
        QVERIFY(TestEnv::spinUntil([login] { return !login->isLoading(); }));
        QCOMPARE(top<LoginScreen>(), login);
        // After a failure the button is back to LOGIN and usable again.
        QCOMPARE(child<QPushButton>(login, "loginButton")->text(), QStringLiteral("LOGIN"));
        QVERIFY(child<QPushButton>(login, "loginButton")->isEnabled());
        // A failed sign-in stores no e-mail and caches no token.
        QVERIFY(!PreferenceStore::instance().contains(QStringLiteral("user_email")));
        QVERIFY(!ApiService::cachedToken().has_value());
    }

    void savePasswordOnAndOff()
    {
        const QString email = uniqueEmail(QStringLiteral("saver"));
        const QString password = QStringLiteral("keep-me");
        QVERIFY(_svc.createVerifiedUser(email, password));

        QVERIFY(signIn(email, password, true));
        PreferenceStore &p = PreferenceStore::instance();
        // The password goes to the secret backend, the e-mail and the flag to the preferences.
        QCOMPARE(_secrets->values.value(QStringLiteral("saved_pass")), password);
        QCOMPARE(p.getString(QStringLiteral("saved_email")).value_or(QStringLiteral("<absent>")), email);
        QVERIFY(p.getBool(QStringLiteral("remember_me")) == std::optional<bool>(true));
        QVERIFY(!p.contains(QStringLiteral("saved_pass"))); // never in the plain preferences

        // Opening the sign-in screen signs out and fills in what was remembered.
        LoginScreen *login = openLogin();
        QVERIFY(login);
        QVERIFY(!p.contains(QStringLiteral("user_email")));
        QVERIFY(!ApiService::cachedToken().has_value());
        QCOMPARE(SessionManager::instance().email, QString());
        // With remember_me true the form is filled from saved_email and the secret saved_pass.
        QCOMPARE(child<QLineEdit>(login, "emailField")->text(), email);
        QCOMPARE(child<QLineEdit>(login, "passwordField")->text(), password);
        QVERIFY(child<QCheckBox>(login, "rememberMeCheck")->isChecked());
        QCOMPARE(child<QLineEdit>(login, "passwordField")->echoMode(), QLineEdit::Password);
        // Found by object name like the other widgets; one trigger switches the field to plain
        // text.
        child<QAction>(login, "togglePasswordAction")->trigger();
        QCOMPARE(child<QLineEdit>(login, "passwordField")->echoMode(), QLineEdit::Normal);
        QVERIFY(!login->obscurePassword());

        // Signing in with "Save Password" cleared forgets the password only.
        QVERIFY(signIn(email, password, false));
        QVERIFY(!_secrets->values.contains(QStringLiteral("saved_pass")));
        QCOMPARE(p.getString(QStringLiteral("saved_email")).value_or(QStringLiteral("<absent>")), email);
        QVERIFY(p.getBool(QStringLiteral("remember_me")) == std::optional<bool>(false));

        // With remember_me false nothing is filled in, even though saved_email is still stored.
        login = openLogin();
        QVERIFY(login);
        QCOMPARE(child<QLineEdit>(login, "emailField")->text(), QString());
        QCOMPARE(child<QLineEdit>(login, "passwordField")->text(), QString());
        QVERIFY(!child<QCheckBox>(login, "rememberMeCheck")->isChecked());
    }

    // The local database cannot be read: the sign-in itself stands, the
    // restore failure is shown, and the user stays on the sign-in screen.
    void unreadableDatabaseShowsSyncError()
    {
        const QString email = uniqueEmail(QStringLiteral("dbfail"));
        QVERIFY(_svc.createVerifiedUser(email, QStringLiteral("pw-123")));
        // Overwrites the database file with 4096 'x' bytes, so it cannot be read as a database.
        QFile db(DatabaseService::databasePath());
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write(QByteArray(4096, 'x'));
        db.close();

        LoginScreen *login = openLogin();
        QVERIFY(login);
        typeInto(login, "emailField", email);
        typeInto(login, "passwordField", QStringLiteral("pw-123"));
        click(login, "loginButton");
        QVERIFY(TestEnv::spinUntil([] {
            return SnackBar::current() && SnackBar::current()->text().startsWith(QLatin1String("Sync Error: "));
        }));
        QCOMPARE(SnackBar::current()->kind(), SnackBar::Kind::Error);
        QVERIFY(TestEnv::spinUntil([login] { return !login->isLoading(); }));
        QCOMPARE(top<LoginScreen>(), login);
        // The sign-in was saved before the restore failed: the e-mail is stored and a token
        // cached.
        QCOMPARE(PreferenceStore::instance().getString(QStringLiteral("user_email")), email);
        QVERIFY(ApiService::cachedToken().has_value());
        // The damaged file is left for the user to rescue.
        QCOMPARE(QFileInfo(DatabaseService::databasePath()).size(), 4096);
    }

    void legacyPlainPasswordMovesToSecureStore()
    {
        PreferenceStore &p = PreferenceStore::instance();
        // The password is planted in the plain preferences, where the app no longer keeps it.
        p.setString(QStringLiteral("saved_pass"), QStringLiteral("old-secret"));
        p.setString(QStringLiteral("saved_email"), QStringLiteral("old@example.com"));
        p.setBool(QStringLiteral("remember_me"), true);
        LoginScreen *login = openLogin();
        QVERIFY(login);
        // Opening the login screen moves the password: gone from the preferences, present in the
        // secret backend, and filled into the form.
        QVERIFY(!p.contains(QStringLiteral("saved_pass")));
        QCOMPARE(_secrets->values.value(QStringLiteral("saved_pass")), QStringLiteral("old-secret"));
        QCOMPARE(child<QLineEdit>(login, "passwordField")->text(), QStringLiteral("old-secret"));
        QCOMPARE(child<QLineEdit>(login, "emailField")->text(), QStringLiteral("old@example.com"));
    }

    void registeringChecksAnUncheckedOrganisationFirst()
    {
        const QString owner = uniqueEmail(QStringLiteral("owner"));
        const QString org = QStringLiteral("Globex ") + QUuid::createUuid().toString(QUuid::Id128).left(6);
        // The owner creates the organisation with a question and answer that anyone joining must
        // match.
        QVERIFY(_svc.createVerifiedUser(owner, QStringLiteral("ownerpw"), org, QStringLiteral("Favourite fabric?"),
                                        QStringLiteral("Linen")));
        LoginScreen *login = openLogin();
        QVERIFY(login);
        click(login, "createAccountLink");
        auto *create = top<CreateAccountScreen>();
        QVERIFY(create);

        // Nothing typed: both fields are required.
        click(create, "registerButton");
        QVERIFY(waitForSnack(QStringLiteral("Email and Password Required"), SnackBar::Kind::Info));

        const QString email = uniqueEmail(QStringLiteral("joiner"));
        typeInto(create, "emailField", email);
        typeInto(create, "passwordField", QStringLiteral("joinpw"));
        typeInto(create, "orgField", org);
        QVERIFY(!create->orgChecked());
        // Registering with an unchecked organisation checks it first; as it exists, the app then
        // asks for the answer instead of sending.
        click(create, "registerButton");
        QVERIFY(waitForSnack(QStringLiteral("Security Answer Required"), SnackBar::Kind::Info));
        QVERIFY(create->orgChecked());
        QVERIFY(create->orgExists());
        QCOMPARE(create->orgQuestion(), QStringLiteral("Favourite fabric?"));
        QCOMPARE(child<QLabel>(create, "orgModeLabel")->text(), QStringLiteral("Join Existing Organization"));
        QCOMPARE(child<QLabel>(create, "orgQuestionLabel")->text(), QStringLiteral("Security Question: Favourite fabric?"));
        // In join mode the organisation's own question is shown, so the field for a new question
        // is hidden.
        QVERIFY(!child<QLineEdit>(create, "questionField")->isVisibleTo(create));
        QCOMPARE(top<CreateAccountScreen>(), create);

        // Editing the name hides the box until it is checked again.
        QTest::keyClicks(child<QLineEdit>(create, "orgField"), QStringLiteral("x"));
        // Any edit of the name clears the checked state and hides the box.
        QVERIFY(!create->orgChecked());
        QVERIFY(!child<QFrame>(create, "orgBox")->isVisibleTo(create));
        // Backspace restores the owner's name, still unchecked, so the next register click checks
        // it again before sending.
        QTest::keyClick(child<QLineEdit>(create, "orgField"), Qt::Key_Backspace);

        // A wrong answer is the service's to refuse.
        typeInto(create, "answerField", QStringLiteral("Silk"));
        click(create, "registerButton");
        QVERIFY(waitForSnack(QStringLiteral("Error: Incorrect security answer."), SnackBar::Kind::Error));
        // Waits until registration has stopped before trying again.
        QVERIFY(TestEnv::spinUntil([create] { return !create->isRegistering(); }));

        typeInto(create, "answerField", QStringLiteral("Linen"));
        click(create, "registerButton");
        QVERIFY(TestEnv::spinUntil([this] { return top<VerificationScreen>() != nullptr; }));
        // Joining also ends on verification, for the joiner's address.
        QCOMPARE(top<VerificationScreen>()->email(), email);
        QCOMPARE(nav()->depth(), 2);
    }

    void passwordResetEndToEnd()
    {
        const QString email = uniqueEmail(QStringLiteral("forgetful"));
        QVERIFY(_svc.createVerifiedUser(email, QStringLiteral("old-password")));
        LoginScreen *login = openLogin();
        QVERIFY(login);
        click(login, "forgotPasswordLink");
        auto *reset = top<ForgotPasswordScreen>();
        QVERIFY(reset);
        QCOMPARE(reset->step(), 1);

        // A leading blank and capitals; the request must still find the account.
        typeInto(reset, "emailField", QStringLiteral(" ") + email.toUpper());
        QTest::keyClick(child<QLineEdit>(reset, "emailField"), Qt::Key_Return);
        QVERIFY(TestEnv::spinUntil([reset] { return reset->step() == 2; }));
        QVERIFY(waitForSnack(QStringLiteral("Reset code sent to your email."), SnackBar::Kind::Info));
        QVERIFY(!reset->isLoading());
        // The prompt shows the address trimmed but not lower-cased: " " plus the upper-case
        // address shows as the upper-case address alone.
        QCOMPARE(child<QLabel>(reset, "resetPrompt")->text(),
                 QStringLiteral("Enter the code sent to ") + email.toUpper() + QStringLiteral(" and your new password."));
        const QString code = _svc.lastCode(email, QStringLiteral("reset"));
        QCOMPARE(code.size(), 4);

        // A wrong code keeps the second step.
        typeInto(reset, "resetCodeField", code == QStringLiteral("0000") ? QStringLiteral("9999") : QStringLiteral("0000"));
        // The wrong code is 9999 when the real one is 0000, else 0000, so it always differs.
        typeInto(reset, "newPasswordField", QStringLiteral("brand-new"));
        click(reset, "resetPasswordButton");
        QVERIFY(waitForSnack(QStringLiteral("Invalid or expired code."), SnackBar::Kind::Error));
        QVERIFY(TestEnv::spinUntil([reset] { return !reset->isLoading(); }));
        // A refused code leaves the screen on step 2 so the user can retry.
        QCOMPARE(reset->step(), 2);

        // Blanks around the new password are dropped, as sign-in drops them.
        typeInto(reset, "resetCodeField", code);
        // Signing in later with "brand-new" shows that the blanks were not saved as part of the
        // password.
        typeInto(reset, "newPasswordField", QStringLiteral(" brand-new "));
        QTest::keyClick(child<QLineEdit>(reset, "newPasswordField"), Qt::Key_Return);
        QVERIFY(TestEnv::spinUntil([this] { return top<LoginScreen>() != nullptr; }));
        QVERIFY(waitForSnack(QStringLiteral("Password reset successfully! Please log in."), SnackBar::Kind::Success));
        // The reset screen is popped, back to the same login screen at depth 1.
        QCOMPARE(top<LoginScreen>(), login);
        QCOMPARE(nav()->depth(), 1);

        // The new password works for a real sign-in through the screen.
        QVERIFY(signIn(email, QStringLiteral("brand-new"), false));
    }

    void textsFollowTheLanguage()
    {
        LoginScreen *login = openLogin();
        QVERIFY(login);
        // logoLoaded is a dynamic property on the logo label.
        QVERIFY(child<QLabel>(login, "logo")->property("logoLoaded").toBool());
        QCOMPARE(child<QPushButton>(login, "loginButton")->text(), QStringLiteral("LOGIN"));
        // byCode is dereferenced directly, so German must be a known language.
        QCoro::waitFor(AppLocaleController::instance().setLanguage(*AppLanguage::byCode(QStringLiteral("de"))));
        // Installing a translator is how the application tells every widget.
        QTranslator nudge;
        // The translator is empty; installing and removing it serves only to send the change
        // events.
        QCoreApplication::installTranslator(&nudge);
        QCoreApplication::removeTranslator(&nudge);
        // The texts change once those events are handled, so the test waits for them.
        QVERIFY(TestEnv::spinUntil([&] { return child<QPushButton>(login, "loginButton")->text() == QStringLiteral("ANMELDEN"); }));
        QCOMPARE(child<QCheckBox>(login, "rememberMeCheck")->text(), QStringLiteral("Passwort speichern"));
        QCOMPARE(child<QLineEdit>(login, "emailField")->placeholderText(), QStringLiteral("E-Mail"));
        // English again, so tests that run later see the English texts.
        QCoro::waitFor(AppLocaleController::instance().setLanguage(AppLanguage::english()));
        QCoreApplication::installTranslator(&nudge);
        QCoreApplication::removeTranslator(&nudge);
        QVERIFY(TestEnv::spinUntil([&] { return child<QPushButton>(login, "loginButton")->text() == QStringLiteral("LOGIN"); }));
    }

    void requestingResetWithoutAccountStaysVague()
    {
        LoginScreen *login = openLogin();
        QVERIFY(login);
        click(login, "forgotPasswordLink");
        auto *reset = top<ForgotPasswordScreen>();
        QVERIFY(reset);
        // Empty e-mail: nothing happens.
        click(reset, "sendCodeButton");
        // An empty address sends nothing: no loading state and still step 1.
        QCOMPARE(reset->isLoading(), false);
        QCOMPARE(reset->step(), 1);
        // An address that is not one: the service's message.
        typeInto(reset, "emailField", QStringLiteral("not-an-address"));
        click(reset, "sendCodeButton");
        // The address is refused with an error message and the screen stays on step 1.
        QVERIFY(waitForSnack(QStringLiteral("Please enter a valid email address."), SnackBar::Kind::Error));
        QCOMPARE(reset->step(), 1);
        // Escape returns to the sign-in screen.
        QTest::keyClick(child<QLineEdit>(reset, "emailField"), Qt::Key_Escape);
        QCOMPARE(top<LoginScreen>(), login);
    }
};

BOOTHMARK_TEST_MAIN(SignInTest)
#include "sign_in_test.moc"
