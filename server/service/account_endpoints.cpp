// Registration, e-mail verification, password reset, sign-in and sign-out.

#include "service_app.h"
#include "service_log.h"
#include "service_text.h"

#include <mutex>

using namespace ServiceText;

namespace {

// Handles the public account endpoints, and registerAccountEndpoints adds them to the ServiceApp.
// Each handler reads form fields from Ctx and answers once, through ctx.ok or ctx.fail. They share
// the app's database under its mutex, one-time codes created by issueCode and checked by
// checkCode, the login limiter, and the tokens table, which stores token hashes rather than
// tokens. Codes are mailed only after the transaction that issued them has committed and the lock
// is released.
const QString kVerify = QStringLiteral("verify");
const QString kReset = QStringLiteral("reset");

// Any kind other than kVerify gets the password-reset wording.
OutboundMessage codeMessage(const QString &to, const QString &kind, const QString &code)
{
    OutboundMessage m;
    m.to = to;
    m.kind = kind;
    m.code = code;
    if (kind == kVerify) {
        m.subject = QStringLiteral("Your Boothmark verification code");
        m.body = QStringLiteral("Your Boothmark verification code is %1.\nIt is valid for 30 minutes.").arg(code);
    } else {
        m.subject = QStringLiteral("Your Boothmark password reset code");
        m.body = QStringLiteral("Your Boothmark password reset code is %1.\nIt is valid for 30 minutes. "
                                "If you did not ask for it, ignore this message.")
                     .arg(code);
    }
    return m;
}

// Computed once, even when several threads ask at the same time, from a random secret that nothing
// stores. login checks passwords for unknown accounts against it, so that path does the same
// hashing work as a real check.
const QString &dummyHash()
{
    static std::once_flag once;
    static QString hash;
    std::call_once(once, [] { hash = ServiceCrypto::hashPassword(ServiceCrypto::randomHex(16).toUtf8()); });
    return hash;
}

// A password is accepted if it is non-empty, at most 1024 UTF-8 bytes, and contains no NUL. For
// example, 600 two-byte characters make 1200 bytes and are rejected.
bool validPassword(const QString &password)
{
    return !password.isEmpty() && password.toUtf8().size() <= 1024 && !password.contains(QChar(0));
}

// ---------------------------------------------------------------------------

void registerUser(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const QString email = normalizeEmail(ctx.field("email"));
    const QString password = ctx.field("password");
    QString org = ctx.trimmed("org_name");
    const QString question = ctx.trimmed("security_question");
    const QString answer = normalizeAnswer(ctx.field("security_answer"));

    if (!isValidEmail(email))
        return ctx.fail(QStringLiteral("Please enter a valid email address."));
    if (!validPassword(password))
        return ctx.fail(QStringLiteral("Please enter a password."));
    if (!isCleanText(org, 100) || !isCleanText(question, 500, true) || !isCleanText(answer, 200))
        return ctx.fail(QStringLiteral("Organization, question or answer is not valid."));
    // Typing the independent marker in any letter case counts as giving no organization.
    if (org.compare(ServiceApp::kIndependent, Qt::CaseInsensitive) == 0)
        org.clear();

    // First look (under the lock), then hash without it, then write after checking again.
    enum class Mode { Independent, Join, Create } mode = Mode::Independent;
    QString answerHash;
    bool invited = false;
    {
        std::lock_guard<std::mutex> lock(app.db().mutex());
        // Only a verified account blocks registration; an unverified one falls through and is
        // replaced later.
        if (auto existing = app.loadUser(email); existing && existing->verified)
            return ctx.fail(QStringLiteral("An account with this email already exists."));
        if (!org.isEmpty()) {
            // An unknown organization means creating it. A known one is joined under its stored
            // spelling, and answerHash receives its security-answer hash.
            const QString canonical = app.findOrg(org, &answerHash);
            if (canonical.isEmpty()) {
                mode = Mode::Create;
            } else {
                mode = Mode::Join;
                org = canonical;
                // An invitation lets the user join without answering the security question.
                invited = app.hasInvitation(email, org);
            }
        }
    }
    if (mode == Mode::Create && (question.isEmpty() || answer.isEmpty()))
        return ctx.fail(QStringLiteral("A new organization needs a security question and answer."));
    if (mode == Mode::Join && !invited) {
        // An organization without an answer hash can only be joined by invitation.
        if (answerHash.isEmpty())
            return ctx.fail(QStringLiteral("This organization is not accepting new members yet."));
        if (answer.isEmpty() || !ServiceCrypto::verifyPassword(answerHash, answer.toUtf8()))
            return ctx.fail(QStringLiteral("Incorrect security answer."));
    }

    // Hashing happens between the two locked sections, so other requests waiting on the database
    // mutex are not held up by it.
    const QString passwordHash = ServiceCrypto::hashPassword(password.toUtf8());
    const QString newAnswerHash = mode == Mode::Create ? ServiceCrypto::hashPassword(answer.toUtf8()) : QString();
    // An empty hash means hashing failed, which is reported as a server error.
    if (passwordHash.isEmpty() || (mode == Mode::Create && newAnswerHash.isEmpty()))
        return ctx.fail(QStringLiteral("Internal server error"), 500);

    QString code;
    {
        std::lock_guard<std::mutex> lock(app.db().mutex());
        Transaction tx(app.db());
        std::optional<Caller> existing = app.loadUser(email);
        if (existing && existing->verified)
            return ctx.fail(QStringLiteral("An account with this email already exists."));
        // The organization is looked up again because another request may have created or removed
        // it since the first look.
        const QString currentOrg = app.findOrg(org);
        if ((mode == Mode::Create && !currentOrg.isEmpty()) || (mode == Mode::Join && currentOrg.isEmpty()))
            return ctx.fail(QStringLiteral("The organization changed meanwhile. Please try again."));
        if (existing) {
            // An unverified registration is replaced by the new one.
            Stmt(app.db(), "DELETE FROM users WHERE email = :e").bind(":e", email).run();
            // The replaced registration's tokens are revoked, and afterMemberLeft runs only if
            // that registration belonged to a different organization.
            app.revokeTokens(email);
            if (existing->org != org)
                app.afterMemberLeft(existing->org);
        }
        // These defaults apply to Mode::Independent: a regular active user with no organization.
        QString role = QStringLiteral("user");
        QString status = QStringLiteral("active");
        QString userOrg = ServiceApp::kIndependent;
        if (mode == Mode::Create) {
            Stmt(app.db(), "INSERT INTO orgs(name, question, answer_hash, created_at) VALUES(:n, :q, :a, :t)")
                .bind(":n", org)
                .bind(":q", question)
                .bind(":a", newAnswerHash)
                .bind(":t", app.now())
                .run();
            role = QStringLiteral("owner");
            userOrg = org;
        } else if (mode == Mode::Join) {
            userOrg = org;
            // A used invitation is deleted and the member is active at once. Without one the
            // member stays pending, which login later reports as waiting for approval.
            if (invited)
                Stmt(app.db(), "DELETE FROM invitations WHERE email = :e AND org_name = :o").bind(":e", email).bind(":o", org).run();
            else
                status = QStringLiteral("pending");
        }
        // Every new account starts unverified, whatever its mode.
        Stmt(app.db(), "INSERT INTO users(email, password_hash, org_name, role, status, verified, created_at) "
                       "VALUES(:e, :p, :o, :r, :s, 0, :t)")
            .bind(":e", email)
            .bind(":p", passwordHash)
            .bind(":o", userOrg)
            .bind(":r", role)
            .bind(":s", status)
            .bind(":t", app.now())
            .run();
        // The code is issued in the same transaction as the user row, so it is committed together
        // with the account.
        code = app.issueCode(email, kVerify);
        tx.commit();
    }
    app.mailer().send(codeMessage(email, kVerify, code));
    ctx.ok({{QStringLiteral("message"), QStringLiteral("Account created. Enter the 4-digit code sent to your email.")}});
}

void verifyEmail(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const QString email = normalizeEmail(ctx.field("email"));
    const QString code = ctx.trimmed("code");
    // An unknown or already verified address gets the same reply as an expired code.
    const std::optional<Caller> user = app.loadUser(email);
    if (!user || user->verified)
        return ctx.fail(QStringLiteral("Invalid or expired code."));
    Transaction tx(app.db());
    // The check and the verified flag are written in one transaction, which commits whatever the
    // result.
    const CodeCheck check = app.checkCode(email, kVerify, code);
    if (check == CodeCheck::Ok)
        Stmt(app.db(), "UPDATE users SET verified = 1 WHERE email = :e").bind(":e", email).run();
    tx.commit();
    switch (check) {
    case CodeCheck::Ok:
        return ctx.ok({{QStringLiteral("message"), QStringLiteral("Email verified. You may now log in.")}});
    case CodeCheck::Wrong:
        return ctx.fail(QStringLiteral("Invalid code."));
    case CodeCheck::TooManyTries:
        return ctx.fail(QStringLiteral("Too many wrong codes. Sign in to receive a new code."));
    // Invalid falls through to the generic reply below the switch.
    case CodeCheck::Invalid:
        break;
    }
    ctx.fail(QStringLiteral("Invalid or expired code. Sign in to receive a new code."));
}

void passwordReset(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const QString action = ctx.field("action");
    const QString email = normalizeEmail(ctx.field("email"));
    if (action == QLatin1String("request")) {
        if (!isValidEmail(email))
            return ctx.fail(QStringLiteral("Please enter a valid email address."));
        QString code;
        {
            std::lock_guard<std::mutex> lock(app.db().mutex());
            // A code is issued only for an existing account, but the reply below is the same
            // either way.
            if (app.loadUser(email))
                code = app.issueCode(email, kReset);
        }
        if (!code.isEmpty())
            app.mailer().send(codeMessage(email, kReset, code));
        // The same answer whether or not the account exists.
        return ctx.ok({{QStringLiteral("message"),
                        QStringLiteral("If an account exists for this email, a reset code has been sent.")}});
    }
    if (action == QLatin1String("finalize")) {
        // The code arrives in the "token" field.
        const QString code = ctx.trimmed("token");
        const QString password = ctx.field("password");
        if (!isValidEmail(email) || code.isEmpty())
            return ctx.fail(QStringLiteral("Invalid or expired code."));
        if (!validPassword(password))
            return ctx.fail(QStringLiteral("Please enter a new password."));
        // The password is hashed before the lock is taken, so the mutex is held only for the
        // database steps.
        const QString hash = ServiceCrypto::hashPassword(password.toUtf8());
        if (hash.isEmpty())
            return ctx.fail(QStringLiteral("Internal server error"), 500);
        std::lock_guard<std::mutex> lock(app.db().mutex());
        if (!app.loadUser(email))
            return ctx.fail(QStringLiteral("Invalid or expired code."));
        Transaction tx(app.db());
        const CodeCheck check = app.checkCode(email, kReset, code);
        if (check == CodeCheck::Ok) {
            // Knowing the code proves the mailbox, so the address counts as verified.
            Stmt(app.db(), "UPDATE users SET password_hash = :p, verified = 1 WHERE email = :e")
                .bind(":p", hash)
                .bind(":e", email)
                .run();
            // revokeTokens runs for the address inside the same transaction as the new hash.
            app.revokeTokens(email);
        }
        tx.commit();
        if (check == CodeCheck::Ok) {
            // Clearing the limiter lets a locked-out user sign in right after the reset.
            app.loginLimiter().reset(email);
            return ctx.ok({{QStringLiteral("message"), QStringLiteral("Password has been reset. You may now log in.")}});
        }
        if (check == CodeCheck::TooManyTries)
            return ctx.fail(QStringLiteral("Too many wrong codes. Request a new code."));
        return ctx.fail(QStringLiteral("Invalid or expired code."));
    }
    ctx.fail(QStringLiteral("Unknown action"));
}

void login(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const QString email = normalizeEmail(ctx.field("username"));
    const QString password = ctx.field("password");
    // device_info is cut to 200 characters, with control characters turned into spaces before it
    // is stored as last_device.
    QString device = ctx.trimmed("device_info").left(200);
    for (QChar &c : device) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    const QString badCredentials = QStringLiteral("Invalid email or password.");

    // A locked address is refused before any database or hashing work.
    if (app.loginLimiter().isLocked(email, app.now()))
        return ctx.fail(QStringLiteral("Too many failed sign-in attempts. Please try again in a few minutes."));

    QString storedHash;
    std::optional<Caller> user;
    {
        std::lock_guard<std::mutex> lock(app.db().mutex());
        user = app.loadUser(email);
        if (user) {
            Stmt s(app.db(), "SELECT password_hash FROM users WHERE email = :e");
            s.bind(":e", email);
            if (s.next())
                storedHash = s.text(0);
        }
    }
    // Unknown accounts cost the same work as wrong passwords.
    const bool passwordOk = ServiceCrypto::verifyPassword(user ? storedHash : dummyHash(), password.toUtf8())
                            && user && validPassword(password);
    if (!passwordOk) {
        // Failures are counted only for well-formed addresses, so junk input adds no limiter
        // entries.
        if (isValidEmail(email))
            app.loginLimiter().recordFailure(email, app.now());
        return ctx.fail(badCredentials);
    }
    // The limiter is reset as soon as the password matches, even if the account is then refused as
    // unverified, banned or pending.
    app.loginLimiter().reset(email);

    if (!user->verified) {
        QString code;
        {
            std::lock_guard<std::mutex> lock(app.db().mutex());
            // A new code is sent only when no live one exists, meaning none that is unexpired and
            // still under kCodeMaxTries. Otherwise the user is told to use the code already sent.
            Stmt live(app.db(), "SELECT 1 FROM codes WHERE email = :e AND kind = :k AND expires_at > :t AND tries < :m");
            live.bind(":e", email).bind(":k", kVerify).bind(":t", app.now()).bind(":m", ServiceApp::kCodeMaxTries);
            if (!live.next())
                code = app.issueCode(email, kVerify);
        }
        if (!code.isEmpty()) {
            app.mailer().send(codeMessage(email, kVerify, code));
            return ctx.fail(QStringLiteral("Account not verified. A new code has been sent to your email."));
        }
        return ctx.fail(QStringLiteral("Account not verified. Enter the code sent to your email."));
    }
    if (user->status == QLatin1String("banned"))
        return ctx.fail(QStringLiteral("This account has been banned. Contact your organization administrator."));
    // Any status other than active, such as pending, gets the waiting-for-approval message.
    if (user->status != QLatin1String("active"))
        return ctx.fail(QStringLiteral("Your account is waiting for approval by an organization administrator."));

    // The raw token goes only to the client; the database stores its hash.
    const QString token = ServiceCrypto::randomToken();
    const qint64 t = app.now();
    QJsonObject reply{{QStringLiteral("message"), QStringLiteral("Login successful")},
                      {QStringLiteral("token"), token}};
    {
        std::lock_guard<std::mutex> lock(app.db().mutex());
        Transaction tx(app.db());
        // Expired tokens are purged on every sign-in.
        Stmt(app.db(), "DELETE FROM tokens WHERE expires_at <= :t").bind(":t", t).run();
        Stmt(app.db(), "INSERT INTO tokens(token_hash, email, created_at, expires_at) VALUES(:h, :e, :t, :x)")
            .bind(":h", ServiceCrypto::tokenHash(token))
            .bind(":e", email)
            .bind(":t", t)
            .bind(":x", t + app.config().tokenTtlSeconds * 1000)
            .run();
        Stmt(app.db(), "UPDATE users SET last_device = :d, last_seen = :t WHERE email = :e")
            .bind(":d", device)
            .bind(":t", t)
            .bind(":e", email)
            .run();
        Stmt s(app.db(), "SELECT org_name, role, display_name, profile_photo, smtp_host, smtp_port, smtp_user, smtp_pass "
                         "FROM users WHERE email = :e");
        s.bind(":e", email);
        // Returning here leaves the transaction uncommitted.
        if (!s.next())
            return ctx.fail(badCredentials);
        reply.insert(QStringLiteral("org"), s.text(0));
        reply.insert(QStringLiteral("role"), s.text(1));
        reply.insert(QStringLiteral("display_name"), s.text(2));
        // Optional fields are added only when set: the photo as an upload URL, the port when not
        // NULL, and the SMTP password only if decryption succeeds.
        if (!s.text(3).isEmpty())
            reply.insert(QStringLiteral("profile_photo"), app.uploadUrl(s.text(3)));
        if (!s.text(4).isEmpty())
            reply.insert(QStringLiteral("smtp_host"), s.text(4));
        if (!s.isNull(5))
            reply.insert(QStringLiteral("smtp_port"), s.integer(5));
        if (!s.text(6).isEmpty())
            reply.insert(QStringLiteral("smtp_user"), s.text(6));
        if (!s.text(7).isEmpty()) {
            if (const auto pass = app.secretKey().decrypt(s.text(7)))
                reply.insert(QStringLiteral("smtp_pass"), *pass);
        }
        tx.commit();
    }
    ctx.ok(reply);
}

void logout(Ctx &ctx)
{
    // The header value is trimmed and hashed the same way login stores tokens. The reply is a
    // success even if no row matched.
    const QString token = QString::fromStdString(ctx.req.get_header_value("X-Auth-Token")).trimmed();
    Stmt(ctx.app.db(), "DELETE FROM tokens WHERE token_hash = :h").bind(":h", ServiceCrypto::tokenHash(token)).run();
    ctx.ok({{QStringLiteral("message"), QStringLiteral("Signed out")}});
}

} // namespace

void registerAccountEndpoints(ServiceApp &app)
{
    // Four endpoints are public; only logout requires a signed request.
    app.addEndpoint(QStringLiteral("register.php"), {Access::Public, false, registerUser, {}});
    app.addEndpoint(QStringLiteral("verify_email.php"), {Access::Public, true, verifyEmail, {}});
    app.addEndpoint(QStringLiteral("password_reset.php"), {Access::Public, false, passwordReset, {}});
    app.addEndpoint(QStringLiteral("login.php"), {Access::Public, false, login, {}});
    app.addEndpoint(QStringLiteral("logout.php"), {Access::Signed, true, logout, {}});
}
