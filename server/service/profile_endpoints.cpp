// Profile, organisation membership, organisation settings and user settings.

#include "service_app.h"
#include "service_log.h"
#include "service_text.h"

#include <QFile>

using namespace ServiceText;

namespace {

// Reads and changes the caller's own profile, organisation membership, organisation security and
// nickname, data-sharing choice, webhook and SMTP settings, and deletes the account. Handlers that
// accept an "email" field check it first with isOwnEmail, which writes the 403 itself. A
// membership change or an account deletion runs inside a transaction that ends with
// afterMemberLeft for the organisation left behind. kOptInLockMs is 30 days in milliseconds: 30 ×
// 24 × 3600 × 1000 = 2,592,000,000. That is beyond a 32-bit int, hence the LL.
constexpr qint64 kOptInLockMs = 30LL * 24 * 3600 * 1000;

// The e-mail a request names must be the caller's own (when it names one).
bool isOwnEmail(Ctx &ctx, const char *field)
{
    // A missing or empty field passes. Only an address other than the caller's fails.
    const QString email = normalizeEmail(ctx.field(field));
    if (!email.isEmpty() && email != ctx.me().email) {
        ctx.fail(QStringLiteral("You can only access your own account."), 403);
        return false;
    }
    return true;
}

// Columns are read by position, so the indexes below must follow the SELECT list.
void getProfile(Ctx &ctx)
{
    if (!isOwnEmail(ctx, "email"))
        return;
    ServiceApp &app = ctx.app;
    Stmt s(app.db(), "SELECT email, role, display_name, profile_photo, org_name, smtp_host, smtp_port, smtp_user, "
                     "smtp_pass, webhook_url, analytics_opt_out, opt_out_locked_until, status FROM users WHERE email = :e");
    s.bind(":e", ctx.me().email);
    if (!s.next())
        return ctx.fail(QStringLiteral("Invalid session. Please sign in again."), 401);
    QJsonObject reply{{QStringLiteral("email"), s.text(0)},
                      {QStringLiteral("role"), s.text(1)},
                      {QStringLiteral("display_name"), s.text(2)},
                      {QStringLiteral("profile_photo"), s.text(3).isEmpty() ? QString() : app.uploadUrl(s.text(3))},
                      {QStringLiteral("org_name"), s.text(4)},
                      {QStringLiteral("webhook_url"), s.text(9)},
                      {QStringLiteral("analytics_opt_out"), s.integer(10) != 0 ? 1 : 0},
                      {QStringLiteral("account_status"), s.text(12)}};
    // A lock time that is unset or already past is sent as an empty string.
    const qint64 lockedUntil = s.isNull(11) ? 0 : s.integer(11);
    reply.insert(QStringLiteral("opt_out_locked_until"), lockedUntil > app.now() ? formatTime(lockedUntil) : QString());
    if (!s.text(5).isEmpty())
        reply.insert(QStringLiteral("smtp_host"), s.text(5));
    if (!s.isNull(6))
        reply.insert(QStringLiteral("smtp_port"), s.integer(6));
    if (!s.text(7).isEmpty())
        reply.insert(QStringLiteral("smtp_user"), s.text(7));
    // The SMTP password is stored encrypted. It is sent only when it decrypts, and left out
    // otherwise.
    if (!s.text(8).isEmpty()) {
        if (const auto pass = app.secretKey().decrypt(s.text(8)))
            reply.insert(QStringLiteral("smtp_pass"), *pass);
    }
    ctx.ok(reply);
}

// Removes the account with everything it owns: products, uploaded files,
// tokens, codes and invitations.
void deleteAccount(ServiceApp &app, const QString &email, const QString &org)
{
    // The file paths are collected before their rows are deleted, because the rows are the only
    // record of them. The files are removed only after the commit.
    QStringList files;
    {
        Transaction tx(app.db());
        Stmt list(app.db(), "SELECT rel_path FROM uploads WHERE owner = :e");
        list.bind(":e", email);
        while (list.next())
            files << list.text(0);
        Stmt(app.db(), "DELETE FROM uploads WHERE owner = :e").bind(":e", email).run();
        Stmt(app.db(), "DELETE FROM products WHERE originator = :e").bind(":e", email).run();
        Stmt(app.db(), "DELETE FROM tokens WHERE email = :e").bind(":e", email).run();
        Stmt(app.db(), "DELETE FROM codes WHERE email = :e").bind(":e", email).run();
        Stmt(app.db(), "DELETE FROM invitations WHERE email = :e OR invited_by = :e").bind(":e", email).run();
        Stmt(app.db(), "DELETE FROM users WHERE email = :e").bind(":e", email).run();
        app.afterMemberLeft(org);
        tx.commit();
    }
    for (const QString &file : files)
        QFile::remove(app.uploadsDir() + QLatin1Char('/') + file);
    serviceLog(QStringLiteral("Account deleted with %1 files").arg(files.size()));
}

void updateProfile(Ctx &ctx)
{
    if (!isOwnEmail(ctx, "email"))
        return;
    const QString action = ctx.field("action");
    // Only two actions are known, and any other value gets "Unknown action".
    if (action == QLatin1String("update_name")) {
        const QString name = ctx.trimmed("name");
        if (name.isEmpty() || !isCleanText(name, 100))
            return ctx.fail(QStringLiteral("Please enter a name of at most 100 characters."));
        Stmt(ctx.app.db(), "UPDATE users SET display_name = :n WHERE email = :e")
            .bind(":n", name)
            .bind(":e", ctx.me().email)
            .run();
        return ctx.ok({{QStringLiteral("message"), QStringLiteral("Name updated")}});
    }
    if (action == QLatin1String("delete_account")) {
        deleteAccount(ctx.app, ctx.me().email, ctx.me().org);
        return ctx.ok({{QStringLiteral("message"), QStringLiteral("Account deleted")}});
    }
    ctx.fail(QStringLiteral("Unknown action"));
}

// Anyone may call this. A blank, over-long or "independent" name (in any case) is reported as not
// existing, without a database lookup.
void checkOrg(Ctx &ctx)
{
    const QString name = ctx.trimmed("org_name");
    QString question;
    QString canonical;
    if (!name.isEmpty() && name.compare(ServiceApp::kIndependent, Qt::CaseInsensitive) != 0 && isCleanText(name, 100)) {
        Stmt s(ctx.app.db(), "SELECT name, question FROM orgs WHERE name = :n");
        s.bind(":n", name);
        if (s.next()) {
            canonical = s.text(0);
            question = s.text(1);
        }
    }
    if (canonical.isEmpty())
        return ctx.ok({{QStringLiteral("exists"), false}});
    // The name is returned as stored, with a default question when the owner has not set one.
    ctx.ok({{QStringLiteral("exists"), true},
            {QStringLiteral("org_name"), canonical},
            {QStringLiteral("question"), question.isEmpty() ? QStringLiteral("Security Question") : question}});
}

// Moves the caller to another organisation, creates a new one, or makes them independent. The role
// and status follow from which case applies.
void changeOrg(Ctx &ctx)
{
    if (!isOwnEmail(ctx, "email"))
        return;
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    QString target = ctx.trimmed("new_org");
    const QString answer = normalizeAnswer(ctx.field("answer"));
    if (target.isEmpty() || !isCleanText(target, 100) || !isCleanText(answer, 200))
        return ctx.fail(QStringLiteral("Please enter an organization name."));

    QString role = QStringLiteral("user");
    QString status = QStringLiteral("active");
    bool create = false;
    bool invited = false;
    // "independent" is matched in any case and then stored in its canonical spelling.
    if (target.compare(ServiceApp::kIndependent, Qt::CaseInsensitive) == 0) {
        target = ServiceApp::kIndependent;
    } else {
        QString answerHash;
        // findOrg gives the stored name and the answer hash. An empty name means no such
        // organisation exists.
        const QString canonical = app.findOrg(target, &answerHash);
        if (canonical.isEmpty()) {
            // A new organisation; its owner sets the security question before anyone can join.
            create = true;
            role = QStringLiteral("owner");
        } else {
            target = canonical;
            // An invitation lets the caller skip the question and join as active. Without one, a
            // correct answer only makes the request pending.
            invited = app.hasInvitation(me.email, target);
            if (!invited) {
                if (answerHash.isEmpty())
                    return ctx.fail(QStringLiteral("This organization is not accepting new members yet."));
                if (answer.isEmpty() || !ServiceCrypto::verifyPassword(answerHash, answer.toUtf8()))
                    return ctx.fail(QStringLiteral("Incorrect security answer."));
                status = QStringLiteral("pending");
            }
        }
    }
    // This check runs after the name is made canonical, so sending the current organisation in
    // another case is caught too.
    if (target == me.org)
        return ctx.fail(QStringLiteral("You are already a member of this organization."));

    // The new organisation, the used invitation, the user row and the cleanup for the old
    // organisation are committed together.
    Transaction tx(app.db());
    if (create) {
        Stmt(app.db(), "INSERT INTO orgs(name, created_at) VALUES(:n, :t)").bind(":n", target).bind(":t", app.now()).run();
    }
    if (invited)
        Stmt(app.db(), "DELETE FROM invitations WHERE email = :e AND org_name = :o").bind(":e", me.email).bind(":o", target).run();
    Stmt(app.db(), "UPDATE users SET org_name = :o, role = :r, status = :s WHERE email = :e")
        .bind(":o", target)
        .bind(":r", role)
        .bind(":s", status)
        .bind(":e", me.email)
        .run();
    app.afterMemberLeft(me.org);
    tx.commit();

    const QString message = status == QLatin1String("pending")
                                ? QStringLiteral("Request sent. An administrator of %1 must approve you.").arg(target)
                                : QStringLiteral("Organization updated.");
    ctx.ok({{QStringLiteral("org_name"), target},
            {QStringLiteral("role"), role},
            {QStringLiteral("account_status"), status},
            {QStringLiteral("message"), message}});
}

void updateOrg(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    const QString org = ctx.trimmed("org_name");
    // The caller must be an administrator of a real organisation. An org_name field, when given,
    // must match theirs in any case; all changes apply to me.org.
    if (!me.isAdmin() || me.org == ServiceApp::kIndependent || (!org.isEmpty() && org.compare(me.org, Qt::CaseInsensitive) != 0))
        return ctx.fail(QStringLiteral("Only administrators of this organization can change it."), 403);

    const QString action = ctx.field("action");
    if (action == QLatin1String("update_security")) {
        const QString question = ctx.trimmed("question");
        const QString answer = normalizeAnswer(ctx.field("answer"));
        if (question.isEmpty() || answer.isEmpty() || !isCleanText(question, 500, true) || !isCleanText(answer, 200))
            return ctx.fail(QStringLiteral("Please enter a question and an answer."));
        // Only a hash of the normalised answer is stored. An empty hash means hashing failed, and
        // nothing is written.
        const QString hash = ServiceCrypto::hashPassword(answer.toUtf8());
        if (hash.isEmpty())
            return ctx.fail(QStringLiteral("Internal server error"), 500);
        Stmt(app.db(), "UPDATE orgs SET question = :q, answer_hash = :a WHERE name = :n")
            .bind(":q", question)
            .bind(":a", hash)
            .bind(":n", me.org)
            .run();
        return ctx.ok({{QStringLiteral("message"), QStringLiteral("Organization security updated.")}});
    }
    if (action == QLatin1String("set_nickname")) {
        const QString nickname = ctx.trimmed("nickname");
        if (nickname.isEmpty() || !isCleanText(nickname, 100))
            return ctx.fail(QStringLiteral("Please enter a nickname of at most 100 characters."));
        Stmt(app.db(), "UPDATE orgs SET nickname = :k WHERE name = :n").bind(":k", nickname).bind(":n", me.org).run();
        return ctx.ok({{QStringLiteral("message"), QStringLiteral("Nickname set.")}});
    }
    ctx.fail(QStringLiteral("Unknown action"));
}

// Sets the data-sharing choice and the webhook. The choice can only be changed while it is not
// locked.
void updateSettings(Ctx &ctx)
{
    if (!isOwnEmail(ctx, "email"))
        return;
    ServiceApp &app = ctx.app;
    const QString optOutText = ctx.trimmed("opt_out");
    // After trimming, only the exact texts "0" and "1" are accepted.
    if (optOutText != QLatin1String("0") && optOutText != QLatin1String("1"))
        return ctx.fail(QStringLiteral("opt_out must be 0 or 1."));
    const QString webhook = ctx.trimmed("webhook_url");
    if (!isCleanText(webhook, 2048))
        return ctx.fail(QStringLiteral("The webhook address is not valid."));
    const bool optOut = optOutText == QLatin1String("1");

    Stmt s(app.db(), "SELECT analytics_opt_out, opt_out_locked_until, webhook_url FROM users WHERE email = :e");
    s.bind(":e", ctx.me().email);
    if (!s.next())
        return ctx.fail(QStringLiteral("Invalid session. Please sign in again."), 401);
    const bool current = s.integer(0) != 0;
    qint64 lockedUntil = s.isNull(1) ? 0 : s.integer(1);
    // An empty webhook_url that is present clears the address. A field that is absent keeps the
    // stored one.
    const QString newWebhook = ctx.has("webhook_url") ? webhook : s.text(2);
    const qint64 t = app.now();

    QJsonObject reply;
    // Sending the current choice again skips the lock check, so only the webhook changes.
    if (optOut != current) {
        if (lockedUntil > t) {
            return ctx.fail(QStringLiteral("Your data-sharing choice is locked until %1.").arg(formatTime(lockedUntil)),
                            200,
                            {{QStringLiteral("locked"), true},
                             {QStringLiteral("locked_until"), formatTime(lockedUntil)}});
        }
        // Only opting back in sets a new lock, at now + kOptInLockMs. Opting out leaves the stored
        // lock time as it was.
        if (!optOut) {
            // Opting back in: the choice stays fixed for a while so the pool cannot be milked.
            lockedUntil = t + kOptInLockMs;
            reply.insert(QStringLiteral("locked_until"), formatTime(lockedUntil));
        }
    }
    Stmt(app.db(), "UPDATE users SET analytics_opt_out = :o, opt_out_locked_until = :l, webhook_url = :w WHERE email = :e")
        .bind(":o", optOut ? 1 : 0)
        .bind(":l", lockedUntil)
        .bind(":w", newWebhook)
        .bind(":e", ctx.me().email)
        .run();
    reply.insert(QStringLiteral("message"), QStringLiteral("Settings saved."));
    reply.insert(QStringLiteral("analytics_opt_out"), optOut ? 1 : 0);
    ctx.ok(reply);
}

// Replaces all four SMTP fields on each call.
void updateSmtp(Ctx &ctx)
{
    if (!isOwnEmail(ctx, "email"))
        return;
    const QString host = ctx.trimmed("host");
    const QString portText = ctx.trimmed("port");
    const QString user = ctx.trimmed("user");
    const QString pass = ctx.field("pass");
    if (!isCleanText(host, 255) || !isCleanText(user, 254) || !isCleanText(pass, 512))
        return ctx.fail(QStringLiteral("SMTP settings are not valid."));
    bool portOk = true;
    // An empty port becomes 0, and 0 is stored as NULL. "587" is stored as 587. A non-number or a
    // value outside 0–65535 is refused.
    const int port = portText.isEmpty() ? 0 : portText.toInt(&portOk);
    if (!portOk || port < 0 || port > 65535)
        return ctx.fail(QStringLiteral("The SMTP port must be a number between 1 and 65535."));
    Stmt update(ctx.app.db(), "UPDATE users SET smtp_host = :h, smtp_port = :p, smtp_user = :u, smtp_pass = :s WHERE email = :e");
    update.bind(":h", host).bind(":u", user).bind(":e", ctx.me().email);
    // An empty password stores no encrypted value.
    update.bind(":s", pass.isEmpty() ? QString() : ctx.app.secretKey().encrypt(pass));
    if (port > 0)
        update.bind(":p", port);
    else
        update.bindNull(":p");
    update.run();
    ctx.ok({{QStringLiteral("message"), QStringLiteral("SMTP settings saved.")}});
}

} // namespace

// check_org.php is public. The profile, update_profile and change_org endpoints are registered as
// Signed, and the rest as Active.
void registerProfileEndpoints(ServiceApp &app)
{
    app.addEndpoint(QStringLiteral("get_profile.php"), {Access::Signed, true, getProfile, {}});
    app.addEndpoint(QStringLiteral("update_profile.php"), {Access::Signed, true, updateProfile, {}});
    app.addEndpoint(QStringLiteral("check_org.php"), {Access::Public, true, checkOrg, {}});
    app.addEndpoint(QStringLiteral("change_org.php"), {Access::Signed, true, changeOrg, {}});
    app.addEndpoint(QStringLiteral("update_org.php"), {Access::Active, true, updateOrg, {}});
    app.addEndpoint(QStringLiteral("update_settings.php"), {Access::Active, true, updateSettings, {}});
    app.addEndpoint(QStringLiteral("update_smtp.php"), {Access::Active, true, updateSmtp, {}});
}
