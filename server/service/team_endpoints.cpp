// Members of an organisation, their administration and invitations.

#include "service_app.h"
#include "service_text.h"

using namespace ServiceText;

namespace {

// A member counts as online when last_seen lies less than two minutes before now.
constexpr qint64 kOnlineWindowMs = 2 * 60 * 1000;
// Thirty days in milliseconds; the LL literal keeps 2,592,000,000 from overflowing a 32-bit int.
constexpr qint64 kInvitationLifetimeMs = 30LL * 24 * 3600 * 1000;

void getUsers(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    // An independent caller is never treated as administrator here, even with an admin role.
    const bool admin = me.isAdmin() && me.org != ServiceApp::kIndependent;
    // Administrators see every member of their organisation with their state;
    // members see the active members; independent users only themselves.
    const char *sql = nullptr;
    if (me.org == ServiceApp::kIndependent)
        sql = "SELECT email, display_name, role, status, last_seen, last_device, org_name, profile_photo FROM users "
              "WHERE email = :e";
    else if (admin)
        sql = "SELECT email, display_name, role, status, last_seen, last_device, org_name, profile_photo FROM users "
              "WHERE org_name = :o AND verified = 1";
    else
        sql = "SELECT email, display_name, role, status, last_seen, last_device, org_name, profile_photo FROM users "
              "WHERE org_name = :o AND verified = 1 AND status = 'active'";
    // The same ORDER BY is appended to whichever query was chosen: owner, admin, subadmin, then
    // everyone else, and by e-mail within each group.
    Stmt s(app.db(), (std::string(sql) + " ORDER BY CASE role WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 "
                                         "WHEN 'subadmin' THEN 2 ELSE 3 END, email").c_str());
    // Only the placeholder that the chosen SQL contains is bound: :e for independent callers, :o
    // otherwise.
    if (me.org == ServiceApp::kIndependent)
        s.bind(":e", me.email);
    else
        s.bind(":o", me.org);
    const qint64 t = app.now();
    QJsonArray list;
    while (s.next()) {
        QJsonObject user{{QStringLiteral("email"), s.text(0)},
                         {QStringLiteral("display_name"), s.text(1)},
                         {QStringLiteral("role"), s.text(2)},
                         {QStringLiteral("status"), s.text(3)},
                         {QStringLiteral("is_online"), !s.isNull(4) && s.integer(4) > t - kOnlineWindowMs},
                         {QStringLiteral("org_name"), s.text(6)},
                         {QStringLiteral("profile_photo_url"), s.text(7).isEmpty() ? QString() : app.uploadUrl(s.text(7))}};
        // last_device is added only for administrators, so other callers get objects without that
        // key.
        if (admin)
            user.insert(QStringLiteral("last_device"), s.text(5));
        list.append(user);
    }
    ctx.sendJson(list);
}

void updateUser(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    const QString action = ctx.field("action");
    const QString targetEmail = normalizeEmail(ctx.field("target_email"));
    static const QStringList actions{QStringLiteral("approve"), QStringLiteral("ban"), QStringLiteral("unban"),
                                     QStringLiteral("promote_admin"), QStringLiteral("demote_user")};
    // The action is checked before the lookup, so an unknown action fails even for a missing user.
    if (!actions.contains(action))
        return ctx.fail(QStringLiteral("Unknown action"));
    const std::optional<Caller> target = app.loadUser(targetEmail);
    if (!target)
        return ctx.fail(QStringLiteral("User not found."));
    const bool roleChange = action == QLatin1String("promote_admin") || action == QLatin1String("demote_user");
    // administers() decides the general right; a role change also needs the owner role, so other
    // administrators can only approve, ban and unban.
    if (!app.administers(me, *target, true) || (roleChange && me.role != QLatin1String("owner")))
        return ctx.fail(QStringLiteral("You are not allowed to manage this user."), 403);

    // Status is the default column; only the two role actions switch it to role.
    QString column = QStringLiteral("status");
    QString value;
    if (action == QLatin1String("approve")) {
        if (target->status != QLatin1String("pending"))
            return ctx.fail(QStringLiteral("This user is not waiting for approval."));
        value = QStringLiteral("active");
    } else if (action == QLatin1String("ban")) {
        if (target->status == QLatin1String("banned"))
            return ctx.fail(QStringLiteral("This user is already banned."));
        value = QStringLiteral("banned");
    } else if (action == QLatin1String("unban")) {
        if (target->status != QLatin1String("banned"))
            return ctx.fail(QStringLiteral("This user is not banned."));
        value = QStringLiteral("active");
    } else if (action == QLatin1String("promote_admin")) {
        // promote_admin refuses only an existing admin, and demote_user refuses only a plain user,
        // so it turns any other role, owner or subadmin included, into user.
        if (target->role == QLatin1String("admin"))
            return ctx.fail(QStringLiteral("This user is already an administrator."));
        column = QStringLiteral("role");
        value = QStringLiteral("admin");
    } else {
        if (target->role == QLatin1String("user"))
            return ctx.fail(QStringLiteral("This user has no administrator role."));
        column = QStringLiteral("role");
        value = QStringLiteral("user");
    }
    // The update and, for a ban, the token revocation are committed together in one transaction.
    Transaction tx(app.db());
    // There are two fixed statements because a column name cannot be bound as an SQL parameter.
    if (column == QLatin1String("role"))
        Stmt(app.db(), "UPDATE users SET role = :v WHERE email = :e").bind(":v", value).bind(":e", target->email).run();
    else
        Stmt(app.db(), "UPDATE users SET status = :v WHERE email = :e").bind(":v", value).bind(":e", target->email).run();
    if (action == QLatin1String("ban"))
        app.revokeTokens(target->email);
    tx.commit();
    ctx.ok({{QStringLiteral("message"), QStringLiteral("User updated.")}});
}

void autoInvite(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    const QString org = ctx.trimmed("org_name");
    // org_name is optional; when it is given, it must match the caller's organisation, ignoring
    // case.
    if (!me.isAdmin() || me.org == ServiceApp::kIndependent || (!org.isEmpty() && org.compare(me.org, Qt::CaseInsensitive) != 0))
        return ctx.fail(QStringLiteral("Only administrators of this organization can invite members."), 403);
    const QString email = normalizeEmail(ctx.field("email"));
    if (!isValidEmail(email))
        return ctx.fail(QStringLiteral("Please enter a valid email address."));
    const std::optional<Caller> existing = app.loadUser(email);
    // Members of other organisations can still be invited; for them the body below says to change
    // organisation instead of registering.
    if (existing && existing->org == me.org)
        return ctx.fail(QStringLiteral("%1 is already a member of %2.").arg(email, me.org));

    // The invitation lets the person join without the security answer and
    // without waiting for approval, by registering or by moving organisation.
    Stmt(app.db(), "INSERT OR REPLACE INTO invitations(email, org_name, invited_by, expires_at) VALUES(:e, :o, :b, :x)")
        .bind(":e", email)
        .bind(":o", me.org)
        .bind(":b", me.email)
        .bind(":x", app.now() + kInvitationLifetimeMs)
        .run();
    // The invitation row is written with INSERT OR REPLACE, expiring thirty days from now, before
    // the message is built and queued.
    OutboundMessage m;
    m.to = email;
    m.kind = QStringLiteral("invite");
    m.org = me.org;
    m.invitedBy = me.email;
    m.subject = QStringLiteral("You are invited to %1 on Boothmark").arg(me.org);
    m.body = existing ? QStringLiteral("%1 invited you to join %2 on Boothmark. Open your profile, choose "
                                       "\"Change Organization\" and enter %2.")
                            .arg(me.email, me.org)
                      : QStringLiteral("%1 invited you to join %2 on Boothmark. Create an account with this email "
                                       "address and the organization name %2.")
                            .arg(me.email, me.org);
    // The success reply does not depend on delivery; send returns nothing.
    app.mailer().send(m);
    ctx.ok({{QStringLiteral("message"), QStringLiteral("Invitation sent to %1.").arg(email)}});
}

void inviteFriend(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    const QString mine = normalizeEmail(ctx.field("my_email"));
    // my_email may be omitted; when it is present, it must equal the caller's own address.
    if (!mine.isEmpty() && mine != me.email)
        return ctx.fail(QStringLiteral("You can only invite from your own account."), 403);
    const QString friendEmail = normalizeEmail(ctx.field("friend_email"));
    if (!isValidEmail(friendEmail))
        return ctx.fail(QStringLiteral("Please enter a valid email address."));
    if (friendEmail == me.email)
        return ctx.fail(QStringLiteral("You cannot invite yourself."));
    const std::optional<Caller> existing = app.loadUser(friendEmail);
    // Only a verified account counts as existing; an unverified one is mailed like a new address.
    if (existing && existing->verified) {
        return ctx.ok({{QStringLiteral("type"), QStringLiteral("existing_user")},
                       {QStringLiteral("email"), friendEmail},
                       {QStringLiteral("display_name"), existing->displayName},
                       {QStringLiteral("message"), QStringLiteral("%1 is already on Boothmark. You can chat now.").arg(friendEmail)}});
    }
    // org is left empty and no invitations row is written, so this message carries no organisation
    // membership.
    OutboundMessage m;
    m.to = friendEmail;
    m.kind = QStringLiteral("invite");
    m.invitedBy = me.email;
    m.subject = QStringLiteral("Join me on Boothmark");
    m.body = QStringLiteral("%1 invited you to Boothmark. Create an account with this email address to chat.").arg(me.email);
    app.mailer().send(m);
    ctx.ok({{QStringLiteral("type"), QStringLiteral("invited")},
            {QStringLiteral("message"), QStringLiteral("Invitation sent to %1.").arg(friendEmail)}});
}

} // namespace

void registerTeamEndpoints(ServiceApp &app)
{
    // All four team endpoints share the same access setting; their handlers rely on ctx.me()
    // giving the signed-in caller.
    app.addEndpoint(QStringLiteral("get_users.php"), {Access::Active, true, getUsers, {}});
    app.addEndpoint(QStringLiteral("update_user.php"), {Access::Active, true, updateUser, {}});
    app.addEndpoint(QStringLiteral("auto_invite.php"), {Access::Active, true, autoInvite, {}});
    app.addEndpoint(QStringLiteral("invite_friend.php"), {Access::Active, true, inviteFriend, {}});
}
