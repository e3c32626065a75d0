// Organisations on the reference service: creating and joining with the
// security answer, approval, and what administrators may do.

#include "support/test_env.h"
#include "support/test_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ServiceReplies;


class ServiceOrganizationsTest : public QObject
{
    Q_OBJECT

private:
    TestService service;
    // Filled only by initTestCase, so every helper that takes the owner's token needs initTestCase
    // to have run first.
    QString ownerToken;
    const QString owner = QStringLiteral("owner@acme.test");
    const QString pw = QStringLiteral("pw");
    // Starts as lower-case "blue" while the organisation was created with "Blue", so member()
    // works only because answers match regardless of case. securityQuestionCanBeChanged sets it to
    // "rex", and member() calls after that slot use the new answer.
    QString acmeAnswer = QStringLiteral("blue");

    // Sends all five fields every time, with the shared password. An omitted question goes out as
    // an empty field rather than being left out, and the status and body pair from postForm is
    // returned unchanged.
    QPair<int, QByteArray> registerUser(const QString &email, const QString &org, const QString &answer,
                                        const QString &question = {})
    {
        return service.postForm(QStringLiteral("register.php"), {{QStringLiteral("email"), email},
                                                                {QStringLiteral("password"), pw},
                                                                {QStringLiteral("org_name"), org},
                                                                {QStringLiteral("security_question"), question},
                                                                {QStringLiteral("security_answer"), answer}});
    }

    bool verify(const QString &email)
    {
        // Submits whatever code the service last recorded for this address, so it depends on
        // registration having issued one. It is true only when the reply's status is exactly
        // "success".
        return statusOf(service.postForm(QStringLiteral("verify_email.php"),
                                         {{QStringLiteral("email"), email}, {QStringLiteral("code"), service.lastCode(email)}}))
               == QLatin1String("success");
    }

    QPair<int, QByteArray> act(const QString &token, const QString &target, const QString &action)
    {
        // admin_email is always the owner's address, whoever's token is passed. The tests expect
        // the token alone to decide who is acting: an admin or plain member sending this same
        // field still gets 403.
        return service.postForm(QStringLiteral("update_user.php"), {{QStringLiteral("target_email"), target},
                                                                   {QStringLiteral("action"), action},
                                                                   {QStringLiteral("admin_email"), owner}}, token);
    }

    QJsonObject userRecord(const QString &token, const QString &email)
    {
        // The request always names the owner and role "owner", even when another user's token is
        // passed. This lets the tests show that the token, not these fields, decides what is
        // visible (see administratorsActOnlyInTheirOrganisation).
        const auto reply = service.postForm(QStringLiteral("get_users.php"),
                                            {{QStringLiteral("email"), owner}, {QStringLiteral("role"), QStringLiteral("owner")}}, token);
        // QJsonDocument::array() is empty when the body is not a JSON array. A refused or
        // malformed reply therefore falls through to the empty object, just like an address that
        // is not listed.
        for (const QJsonValue &v : QJsonDocument::fromJson(reply.second).array()) {
            // Exact, case-sensitive match on the address. The first matching record wins.
            if (v.toObject().value(QStringLiteral("email")).toString() == email)
                return v.toObject();
        }
        return {};
    }

    // A verified, approved member of Acme with the role "user".
    QString member(const QString &email)
    {
        // Verification runs only if registration succeeded, because the || short-circuits. Every
        // failure path returns an empty string, so callers check isEmpty() instead of a status.
        if (statusOf(registerUser(email, QStringLiteral("Acme"), acmeAnswer)) != QLatin1String("success") || !verify(email))
            return QString();
        // Joining with the answer leaves the account pending (see joiningWaitsForApproval), so the
        // owner's approval is needed before login can return a token.
        if (statusOf(act(ownerToken, email, QStringLiteral("approve"))) != QLatin1String("success"))
            return QString();
        return service.login(email, pw);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(service.start());
        // The stored answer is "Blue". Later joins use other cases and spacing to exercise the
        // case-insensitive, trimmed comparison.
        QVERIFY(service.createVerifiedUser(owner, pw, QStringLiteral("Acme"), QStringLiteral("Favourite colour?"), QStringLiteral("Blue")));
        // Logs in through the raw endpoint instead of service.login so the role and organisation
        // in the reply can be checked as well as the token.
        const auto login = service.postForm(QStringLiteral("login.php"), {{QStringLiteral("username"), owner}, {QStringLiteral("password"), pw}});
        QCOMPARE(obj(login.second).value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
        QCOMPARE(obj(login.second).value(QStringLiteral("org")).toString(), QStringLiteral("Acme"));
        ownerToken = obj(login.second).value(QStringLiteral("token")).toString();
        QVERIFY(!ownerToken.isEmpty());
    }

    void checkOrgTellsTheQuestion()
    {
        // Lower case with surrounding blanks still finds "Acme", so organisation names are matched
        // trimmed and case-insensitively.
        auto reply = service.postForm(QStringLiteral("check_org.php"), {{QStringLiteral("org_name"), QStringLiteral(" acme ")}});
        QCOMPARE(obj(reply.second).value(QStringLiteral("exists")).toBool(), true);
        QCOMPARE(obj(reply.second).value(QStringLiteral("question")).toString(), QStringLiteral("Favourite colour?"));
        reply = service.postForm(QStringLiteral("check_org.php"), {{QStringLiteral("org_name"), QStringLiteral("Nowhere")}});
        QCOMPARE(obj(reply.second).value(QStringLiteral("exists")).toBool(), false);
    }

    void newOrganisationNeedsQuestionAndAnswer()
    {
        // Empty question and empty answer for an organisation that does not exist yet. The check
        // that follows ensures the refused registration did not create the organisation anyway.
        const auto reply = registerUser(QStringLiteral("lazy@new.test"), QStringLiteral("Lazy Org"), QString());
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
        QCOMPARE(obj(service.postForm(QStringLiteral("check_org.php"), {{QStringLiteral("org_name"), QStringLiteral("Lazy Org")}}).second)
                     .value(QStringLiteral("exists")).toBool(),
                 false);
    }

    void wrongAnswerJoinIsRefused()
    {
        const QString email = QStringLiteral("intruder@else.test");
        // "ACME" matches the existing organisation, so this is a join rather than a creation, and
        // the wrong answer is what gets it refused.
        const auto reply = registerUser(email, QStringLiteral("ACME"), QStringLiteral("green"));
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
        QVERIFY(messageOf(reply).contains(QStringLiteral("answer")));
        // A refused join must issue no verification code and leave no user record visible to the
        // owner.
        QVERIFY(service.lastCode(email).isEmpty());
        QVERIFY(userRecord(ownerToken, email).isEmpty());
    }

    void joiningWaitsForApproval()
    {
        const QString email = QStringLiteral("joiner@acme.test");
        // Compared without regard to case and surrounding blanks.
        QCOMPARE(statusOf(registerUser(email, QStringLiteral("acme"), QStringLiteral("  BLUE "))), QStringLiteral("success"));
        QVERIFY(verify(email));
        // Verified but still pending, so login is refused with a message mentioning approval.
        auto login = service.postForm(QStringLiteral("login.php"), {{QStringLiteral("username"), email}, {QStringLiteral("password"), pw}});
        QCOMPARE(statusOf(login), QStringLiteral("error"));
        QVERIFY(messageOf(login).contains(QStringLiteral("approval")));

        const QJsonObject record = userRecord(ownerToken, email);
        QCOMPARE(record.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        QCOMPARE(record.value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        QCOMPARE(record.value(QStringLiteral("org_name")).toString(), QStringLiteral("Acme"));
        // Only the key's presence is checked, not its value.
        QVERIFY(record.contains(QStringLiteral("is_online")));

        // A plain member cannot approve.
        const QString plain = member(QStringLiteral("plain@acme.test"));
        QVERIFY(!plain.isEmpty());
        // The plain member's token is refused with HTTP 403 even though act() sends the owner's
        // address as admin_email.
        QCOMPARE(act(plain, email, QStringLiteral("approve")).first, 403);

        // After the owner approves, the same credentials now log in, and the role stays "user".
        QCOMPARE(statusOf(act(ownerToken, email, QStringLiteral("approve"))), QStringLiteral("success"));
        login = service.postForm(QStringLiteral("login.php"), {{QStringLiteral("username"), email}, {QStringLiteral("password"), pw}});
        QCOMPARE(statusOf(login), QStringLiteral("success"));
        QCOMPARE(obj(login.second).value(QStringLiteral("role")).toString(), QStringLiteral("user"));
    }

    void banRevokesAccess()
    {
        const QString email = QStringLiteral("rogue@acme.test");
        // The token is taken before the ban so the check below can show that an existing session
        // stops working.
        const QString token = member(email);
        QVERIFY(!token.isEmpty());
        QCOMPARE(statusOf(act(ownerToken, email, QStringLiteral("ban"))), QStringLiteral("success"));
        // The pre-ban token is now rejected with 401, so a ban ends current sessions as well as
        // future logins.
        QCOMPARE(service.postForm(QStringLiteral("get_profile.php"), {}, token).first, 401);
        const auto login = service.postForm(QStringLiteral("login.php"), {{QStringLiteral("username"), email}, {QStringLiteral("password"), pw}});
        QVERIFY(messageOf(login).contains(QStringLiteral("banned")));
        QCOMPARE(statusOf(act(ownerToken, email, QStringLiteral("unban"))), QStringLiteral("success"));
        // Unbanning restores login with the same password.
        QVERIFY(!service.login(email, pw).isEmpty());
    }

    void onlyTheOwnerPromotes()
    {
        const QString adminEmail = QStringLiteral("admin@acme.test");
        // The token is obtained while the account is still a plain user and reused after promotion
        // and after demotion. The test expects the role to be checked on each request, not fixed
        // when the token was issued.
        const QString adminToken = member(adminEmail);
        const QString other = QStringLiteral("other@acme.test");
        QVERIFY(!member(other).isEmpty());
        QCOMPARE(statusOf(act(ownerToken, adminEmail, QStringLiteral("promote_admin"))), QStringLiteral("success"));
        QCOMPARE(userRecord(ownerToken, adminEmail).value(QStringLiteral("role")).toString(), QStringLiteral("admin"));

        // The admin manages users but neither roles nor the owner.
        QCOMPARE(act(adminToken, other, QStringLiteral("promote_admin")).first, 403);
        // An admin may not ban the owner.
        QCOMPARE(act(adminToken, owner, QStringLiteral("ban")).first, 403);
        // Nor ban themselves.
        QCOMPARE(act(adminToken, adminEmail, QStringLiteral("ban")).first, 403);
        // Banning and unbanning an ordinary member of the same organisation succeeds with the
        // admin's token.
        QCOMPARE(statusOf(act(adminToken, other, QStringLiteral("ban"))), QStringLiteral("success"));
        QCOMPARE(statusOf(act(adminToken, other, QStringLiteral("unban"))), QStringLiteral("success"));
        // The admin sees the organisation's devices, a member does not.
        QVERIFY(userRecord(adminToken, other).contains(QStringLiteral("last_device")));

        // Only the owner's token changes roles; the admin's own promote attempt above got 403.
        QCOMPARE(statusOf(act(ownerToken, adminEmail, QStringLiteral("demote_user"))), QStringLiteral("success"));
        QCOMPARE(userRecord(ownerToken, adminEmail).value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        // Same token as before, now refused because the account is a user again.
        QCOMPARE(act(adminToken, other, QStringLiteral("ban")).first, 403);
    }

    void administratorsActOnlyInTheirOrganisation()
    {
        // A second, unrelated organisation whose owner tries to act on Acme.
        QVERIFY(service.createVerifiedUser(QStringLiteral("boss@globex.test"), pw, QStringLiteral("Globex"), QStringLiteral("Q?"), QStringLiteral("A")));
        const QString boss = service.login(QStringLiteral("boss@globex.test"), pw);
        QCOMPARE(act(boss, QStringLiteral("plain@acme.test"), QStringLiteral("ban")).first, 403);
        // The organisation named in the request does not matter, the token's does.
        const auto reply = service.postForm(QStringLiteral("update_org.php"), {{QStringLiteral("action"), QStringLiteral("update_security")},
                                                                              {QStringLiteral("org_name"), QStringLiteral("Acme")},
                                                                              {QStringLiteral("question"), QStringLiteral("Hacked?")},
                                                                              {QStringLiteral("answer"), QStringLiteral("yes")}}, boss);
        QCOMPARE(reply.first, 403);
        const auto users = service.postForm(QStringLiteral("get_users.php"), {{QStringLiteral("role"), QStringLiteral("owner")}}, boss);
        // Every row returned to the Globex owner must belong to Globex, despite the request
        // claiming role "owner". If the array is empty the loop checks nothing.
        for (const QJsonValue &v : QJsonDocument::fromJson(users.second).array())
            QCOMPARE(v.toObject().value(QStringLiteral("org_name")).toString(), QStringLiteral("Globex"));
    }

    void securityQuestionCanBeChanged()
    {
        // The owner replaces both question and answer. The answer is stored as "Rex" and matched
        // below as "rex".
        auto reply = service.postForm(QStringLiteral("update_org.php"), {{QStringLiteral("action"), QStringLiteral("update_security")},
                                                                        {QStringLiteral("org_name"), QStringLiteral("Acme")},
                                                                        {QStringLiteral("question"), QStringLiteral("First pet?")},
                                                                        {QStringLiteral("answer"), QStringLiteral("Rex")}}, ownerToken);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        // Keeps member() in step with the service for the slots that follow, such as inviteFriend.
        acmeAnswer = QStringLiteral("rex");
        QCOMPARE(obj(service.postForm(QStringLiteral("check_org.php"), {{QStringLiteral("org_name"), QStringLiteral("Acme")}}).second)
                     .value(QStringLiteral("question")).toString(),
                 QStringLiteral("First pet?"));
        // The old answer stops working immediately.
        QCOMPARE(statusOf(registerUser(QStringLiteral("late@acme.test"), QStringLiteral("Acme"), QStringLiteral("blue"))), QStringLiteral("error"));
        // This registration is not verified or approved; it only proves the new answer is
        // accepted.
        QCOMPARE(statusOf(registerUser(QStringLiteral("late@acme.test"), QStringLiteral("Acme"), QStringLiteral("rex"))), QStringLiteral("success"));
        // Only the success status of the nickname change is checked.
        reply = service.postForm(QStringLiteral("update_org.php"), {{QStringLiteral("action"), QStringLiteral("set_nickname")},
                                                                   {QStringLiteral("org_name"), QStringLiteral("Acme")},
                                                                   {QStringLiteral("nickname"), QStringLiteral("ACM")}}, ownerToken);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
    }

    void changingOrganisation()
    {
        const QString email = QStringLiteral("mover@solo.test");
        // Created with no organisation, so the first change below creates one instead of joining.
        QVERIFY(service.createVerifiedUser(email, pw));
        const QString token = service.login(email, pw);
        // Captures email and token by reference. Every call sends this user's address with this
        // user's token.
        const auto change = [&](const QString &org, const QString &answer) {
            return service.postForm(QStringLiteral("change_org.php"), {{QStringLiteral("email"), email},
                                                                      {QStringLiteral("new_org"), org},
                                                                      {QStringLiteral("answer"), answer}}, token);
        };
        // Acme's answer is "Rex" at this point, so "wrong" is refused.
        QCOMPARE(statusOf(change(QStringLiteral("Acme"), QStringLiteral("wrong"))), QStringLiteral("error"));
        // A new organisation makes the mover its owner.
        auto reply = change(QStringLiteral("Solo Works"), QString());
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        QCOMPARE(obj(reply.second).value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
        QCOMPARE(obj(reply.second).value(QStringLiteral("org_name")).toString(), QStringLiteral("Solo Works"));
        // Nobody joins it before its owner set a security answer.
        QCOMPARE(statusOf(registerUser(QStringLiteral("guess@solo.test"), QStringLiteral("Solo Works"), QString())), QStringLiteral("error"));
        // Joining an existing one with the right answer waits for approval.
        reply = change(QStringLiteral("acme"), QStringLiteral("REX"));
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        QCOMPARE(obj(reply.second).value(QStringLiteral("org_name")).toString(), QStringLiteral("Acme"));
        QCOMPARE(obj(reply.second).value(QStringLiteral("role")).toString(), QStringLiteral("user"));
        // The move leaves the account pending in Acme, visible in the owner's user list.
        QCOMPARE(userRecord(ownerToken, email).value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        // The token from before the move now gets 403 on product reads while approval is pending.
        QCOMPARE(service.postForm(QStringLiteral("get_user_products.php"), {}, token).first, 403);
        // The emptied organisation is gone.
        QCOMPARE(obj(service.postForm(QStringLiteral("check_org.php"), {{QStringLiteral("org_name"), QStringLiteral("Solo Works")}}).second)
                     .value(QStringLiteral("exists")).toBool(),
                 false);
    }

    void invitedPeopleJoinWithoutAnswer()
    {
        const QString email = QStringLiteral("guest@acme.test");
        // The owner invites an address that has no account yet.
        auto reply = service.postForm(QStringLiteral("auto_invite.php"), {{QStringLiteral("email"), email},
                                                                         {QStringLiteral("org_name"), QStringLiteral("Acme")}}, ownerToken);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        // The invited address registers with no answer at all and is accepted.
        QCOMPARE(statusOf(registerUser(email, QStringLiteral("Acme"), QString())), QStringLiteral("success"));
        QVERIFY(verify(email));
        QVERIFY(!service.login(email, pw).isEmpty());
        // Unlike an answered join, the invited account is active at once, with no approval step.
        QCOMPARE(userRecord(ownerToken, email).value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    }

    void inviteFriend()
    {
        const QString me = QStringLiteral("friendly@acme.test");
        // member() joins with acmeAnswer, which is "rex" by now.
        const QString token = member(me);
        // Inviting someone who already has an account, here the owner, is reported as type
        // "existing_user".
        auto reply = service.postForm(QStringLiteral("invite_friend.php"), {{QStringLiteral("my_email"), me},
                                                                           {QStringLiteral("friend_email"), owner}}, token);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        QCOMPARE(obj(reply.second).value(QStringLiteral("type")).toString(), QStringLiteral("existing_user"));
        reply = service.postForm(QStringLiteral("invite_friend.php"), {{QStringLiteral("my_email"), me},
                                                                      {QStringLiteral("friend_email"), QStringLiteral("Newbie@Else.test")}}, token);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        QVERIFY(obj(reply.second).value(QStringLiteral("type")).toString() != QLatin1String("existing_user"));
        // my_email names the owner while the token is the member's, so the request is refused with
        // 403.
        reply = service.postForm(QStringLiteral("invite_friend.php"), {{QStringLiteral("my_email"), owner},
                                                                      {QStringLiteral("friend_email"), QStringLiteral("x@else.test")}}, token);
        QCOMPARE(reply.first, 403);
    }
};

// The generated .moc file included next is needed because this Q_OBJECT class is declared in a
// .cpp file.
BOOTHMARK_TEST_MAIN(ServiceOrganizationsTest)
#include "service_organizations_test.moc"
