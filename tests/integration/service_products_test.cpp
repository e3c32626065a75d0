// Products on the reference service: push, read back, who may read, replace
// and delete them, and the factory directory gate.

#include "support/test_env.h"
#include "support/test_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ServiceReplies;

namespace {

// Builds one compact product body for sync_product.php. The uuid, vendor, moq and name vary per
// test, and everything else is fixed. The date carries milliseconds that must come back verbatim,
// synced is sent as 0 but expected back as 1, and extra_media is a JSON string, not a nested
// object.
QByteArray productJson(const QString &uuid, const QString &vendor, int moq = 100, const QString &name = QStringLiteral("Mug"))
{
    const QJsonObject p{{QStringLiteral("uuid"), uuid},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("vendor"), vendor},
                        {QStringLiteral("show"), QStringLiteral("Canton 136")},
                        {QStringLiteral("price"), 12.5},
                        {QStringLiteral("currency"), QStringLiteral("CNY")},
                        {QStringLiteral("moq"), moq},
                        {QStringLiteral("cbm"), QStringLiteral("0.12")},
                        {QStringLiteral("include_in_report"), 1},
                        {QStringLiteral("extra_media"), QStringLiteral("{\"photos\":[],\"videos\":[],\"vendor_media\":[]}")},
                        {QStringLiteral("date"), QStringLiteral("2024-03-05 14:07:09.123")},
                        {QStringLiteral("synced"), 0},
                        // Whatever the client claims, the account decides these.
                        {QStringLiteral("originator"), QStringLiteral("someone@else.test")},
                        {QStringLiteral("org_name"), QStringLiteral("Other Org")},
                        {QStringLiteral("id"), 77},
                        {QStringLiteral("screen_state"), QStringLiteral("ignored")}};
    // Compact form, so the body is sent as a single line of JSON.
    return QJsonDocument(p).toJson(QJsonDocument::Compact);
}

} // namespace

// Slots share one service and run in declaration order, so product counts build up. a-1 from
// pushAndReadBack is the one product the owner counts in readingAnothersProductsIsRefused. Bob's
// contribution count in intelGate starts from zero only because his earlier push of a-1 was
// refused.
class ServiceProductsTest : public QObject
{
    Q_OBJECT

private:
    TestService service;
    const QString pw = QStringLiteral("pw");
    QString ownerToken, aliceToken, bobToken, outsiderToken;
    const QString owner = QStringLiteral("owner@acme.test");
    const QString alice = QStringLiteral("alice@acme.test");
    const QString bob = QStringLiteral("bob@acme.test");

    // The invitation is sent before the account is created, and its reply is not checked. Any
    // failure shows up only as an empty token, which initTestCase rejects.
    QString joinAcme(const QString &email)
    {
        service.postForm(QStringLiteral("auto_invite.php"), {{QStringLiteral("email"), email}}, ownerToken);
        return service.createVerifiedUser(email, pw, QStringLiteral("Acme")) ? service.login(email, pw) : QString();
    }

    // The HTTP status is ignored here, so callers judge by the list's size and contents. Refused
    // reads are tested with postForm directly.
    QJsonArray productsOf(const QString &token, const QString &target)
    {
        return arr(service.postForm(QStringLiteral("get_user_products.php"), {{QStringLiteral("target_email"), target}}, token).second);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(service.start());
        QVERIFY(service.createVerifiedUser(owner, pw, QStringLiteral("Acme"), QStringLiteral("Q?"), QStringLiteral("A")));
        ownerToken = service.login(owner, pw);
        aliceToken = joinAcme(alice);
        bobToken = joinAcme(bob);
        // An account outside any organisation, used to show that refusals are not only about rank
        // within Acme.
        QVERIFY(service.createVerifiedUser(QStringLiteral("out@side.test"), pw));
        outsiderToken = service.login(QStringLiteral("out@side.test"), pw);
        QVERIFY(!ownerToken.isEmpty() && !aliceToken.isEmpty() && !bobToken.isEmpty() && !outsiderToken.isEmpty());
    }

    void pushAndReadBack()
    {
        auto reply = service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("a-1"), QStringLiteral("Foshan Ceramics")), aliceToken);
        QCOMPARE(reply.first, 200);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));

        const QJsonArray list = productsOf(aliceToken, alice);
        QCOMPARE(list.size(), 1);
        const QJsonObject p = list.first().toObject();
        QCOMPARE(p.value(QStringLiteral("uuid")).toString(), QStringLiteral("a-1"));
        QCOMPARE(p.value(QStringLiteral("originator")).toString(), alice);
        QCOMPARE(p.value(QStringLiteral("org_name")).toString(), QStringLiteral("Acme"));
        QCOMPARE(p.value(QStringLiteral("price")).toDouble(), 12.5);
        QCOMPARE(p.value(QStringLiteral("moq")).toInt(), 100);
        QCOMPARE(p.value(QStringLiteral("cbm")).toString(), QStringLiteral("0.12"));
        QCOMPARE(p.value(QStringLiteral("show")).toString(), QStringLiteral("Canton 136"));
        QCOMPARE(p.value(QStringLiteral("date")).toString(), QStringLiteral("2024-03-05 14:07:09.123"));
        // Sent as 0, stored as 1.
        QCOMPARE(p.value(QStringLiteral("synced")).toInt(), 1);
        QVERIFY(!p.value(QStringLiteral("created_at")).toString().isEmpty());
        // The client's id 77 and screen_state are not returned, so the service drops or replaces
        // them.
        QVERIFY(!p.contains(QStringLiteral("id")));
        QVERIFY(!p.contains(QStringLiteral("screen_state")));

        // Pushing the same uuid replaces the product.
        reply = service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("a-1"), QStringLiteral("Foshan Ceramics"), 100, QStringLiteral("Big Mug")), aliceToken);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        QCOMPARE(productsOf(aliceToken, alice).size(), 1);
        QCOMPARE(productsOf(aliceToken, alice).first().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Big Mug"));
    }

    void readingAnothersProductsIsRefused()
    {
        // A fellow member (Bob) and an outsider both get 403 reading Alice's products.
        QCOMPARE(service.postForm(QStringLiteral("get_user_products.php"), {{QStringLiteral("target_email"), alice}}, bobToken).first, 403);
        QCOMPARE(service.postForm(QStringLiteral("get_user_products.php"), {{QStringLiteral("target_email"), alice}}, outsiderToken).first, 403);
        // Claiming role "owner" in the form does not grant the all-products view.
        QCOMPARE(service.postForm(QStringLiteral("get_all_products.php"), {{QStringLiteral("role"), QStringLiteral("owner")}}, bobToken).first, 403);
        QCOMPARE(service.postForm(QStringLiteral("get_all_products.php"), {{QStringLiteral("role"), QStringLiteral("owner")}}, outsiderToken).first, 403);
        // The organisation's owner reads them.
        QCOMPARE(productsOf(ownerToken, alice).size(), 1);
        const auto all = service.postForm(QStringLiteral("get_all_products.php"), {{QStringLiteral("role"), QStringLiteral("owner")}}, ownerToken);
        QCOMPARE(all.first, 200);
        // Only a-1 exists in Acme at this point.
        QCOMPARE(arr(all.second).size(), 1);
    }

    void anothersUuidIsNotReplaced()
    {
        // Bob pushing Alice's uuid is refused with 403 and an error status rather than taking the
        // product over.
        auto reply = service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("a-1"), QStringLiteral("Hijacked")), bobToken);
        QCOMPARE(reply.first, 403);
        QCOMPARE(statusOf(reply), QStringLiteral("error"));
        reply = service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("a-1"), QStringLiteral("Hijacked")), outsiderToken);
        QCOMPARE(reply.first, 403);
        // The vendor is unchanged, so neither refused push altered it.
        QCOMPARE(productsOf(aliceToken, alice).first().toObject().value(QStringLiteral("vendor")).toString(), QStringLiteral("Foshan Ceramics"));

        // The organisation's owner may correct it; it stays Alice's.
        reply = service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("a-1"), QStringLiteral("Foshan Ceramics Ltd")), ownerToken);
        QCOMPARE(statusOf(reply), QStringLiteral("success"));
        const QJsonObject p = productsOf(aliceToken, alice).first().toObject();
        QCOMPARE(p.value(QStringLiteral("vendor")).toString(), QStringLiteral("Foshan Ceramics Ltd"));
        QCOMPARE(p.value(QStringLiteral("originator")).toString(), alice);
    }

    void deletingOnlyWhatOneMay()
    {
        QCOMPARE(statusOf(service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("a-2"), QStringLiteral("V")), aliceToken)), QStringLiteral("success"));
        // Bob cannot delete Alice's product. The count of 2 below confirms it is still there.
        QCOMPARE(service.postForm(QStringLiteral("delete_product.php"), {{QStringLiteral("uuid"), QStringLiteral("a-2")}}, bobToken).first, 403);
        QCOMPARE(productsOf(aliceToken, alice).size(), 2);
        QCOMPARE(statusOf(service.postForm(QStringLiteral("delete_product.php"), {{QStringLiteral("uuid"), QStringLiteral("a-2")}}, aliceToken)), QStringLiteral("success"));
        QCOMPARE(productsOf(aliceToken, alice).size(), 1);
        // Deleting a uuid that is already gone reports an error.
        QCOMPARE(statusOf(service.postForm(QStringLiteral("delete_product.php"), {{QStringLiteral("uuid"), QStringLiteral("a-2")}}, aliceToken)), QStringLiteral("error"));
    }

    void intelGate()
    {
        // Returns an empty object for any non-200 reply, so a refusal makes the field checks fail
        // instead of reading an error body. The 403 case at the end uses postForm directly.
        const auto intel = [&](const QString &token, const QString &email) {
            const auto reply = service.postForm(QStringLiteral("get_factory_intel.php"), {{QStringLiteral("email"), email}}, token);
            return reply.first == 200 ? obj(reply.second) : QJsonObject();
        };
        // Below the threshold: the counts.
        QJsonObject answer = intel(bobToken, bob);
        QCOMPARE(answer.value(QStringLiteral("access")).toBool(), false);
        QCOMPARE(answer.value(QStringLiteral("reason")).toString(), QStringLiteral("threshold"));
        QCOMPARE(answer.value(QStringLiteral("contributions")).toInt(), 0);
        QCOMPARE(answer.value(QStringLiteral("required")).toInt(), 10);
        // Nine pushes of uuids b-0 to b-8, all from one vendor with moq 200. Their replies are not
        // checked; the count of 9 confirms them.
        for (int i = 0; i < 9; ++i)
            service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("b-%1").arg(i), QStringLiteral("Foshan Ceramics"), 200), bobToken);
        QCOMPARE(intel(bobToken, bob).value(QStringLiteral("contributions")).toInt(), 9);

        // Enough contributions: the directory of sharing users' vendors.
        service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("b-9"), QStringLiteral("Ningbo Tools"), 50), bobToken);
        answer = intel(bobToken, bob);
        QCOMPARE(answer.value(QStringLiteral("access")).toBool(), true);
        QHash<QString, QJsonObject> rows;
        // Rows are keyed by the lower-cased vendor name so the lookups below do not depend on how
        // the service spells it.
        for (const QJsonValue &v : answer.value(QStringLiteral("data")).toArray())
            rows.insert(v.toObject().value(QStringLiteral("vendor")).toString().toLower(), v.toObject());
        QVERIFY(rows.contains(QStringLiteral("foshan ceramics")));
        // Nine Foshan products from one user still give scan_count 1, so the count is of users,
        // not products.
        QCOMPARE(rows.value(QStringLiteral("foshan ceramics")).value(QStringLiteral("scan_count")).toInt(), 1);
        QCOMPARE(rows.value(QStringLiteral("foshan ceramics")).value(QStringLiteral("avg_moq")).toInt(), 200);
        QCOMPARE(rows.value(QStringLiteral("ningbo tools")).value(QStringLiteral("scan_count")).toInt(), 1);
        // Alice shares too: her vendor is counted (a second user for a name spelled alike).
        service.postJson(QStringLiteral("sync_product.php"), productJson(QStringLiteral("a-3"), QStringLiteral(" ningbo TOOLS "), 150), aliceToken);
        answer = intel(bobToken, bob);
        rows.clear();
        for (const QJsonValue &v : answer.value(QStringLiteral("data")).toArray())
            rows.insert(v.toObject().value(QStringLiteral("vendor")).toString().toLower(), v.toObject());
        QCOMPARE(rows.value(QStringLiteral("ningbo tools")).value(QStringLiteral("scan_count")).toInt(), 2);
        QCOMPARE(rows.value(QStringLiteral("ningbo tools")).value(QStringLiteral("avg_moq")).toInt(), 100);

        // Alice opts out: her scans leave the pool and she is refused.
        QCOMPARE(statusOf(service.postForm(QStringLiteral("update_settings.php"), {{QStringLiteral("email"), alice},
                                                                                  {QStringLiteral("webhook_url"), QString()},
                                                                                  {QStringLiteral("opt_out"), QStringLiteral("1")}}, aliceToken)),
                 QStringLiteral("success"));
        answer = intel(aliceToken, alice);
        QCOMPARE(answer.value(QStringLiteral("access")).toBool(), false);
        // The refusal still comes back with HTTP 200, as an answer with access false and reason
        // "opted_out".
        QCOMPARE(answer.value(QStringLiteral("reason")).toString(), QStringLiteral("opted_out"));
        answer = intel(bobToken, bob);
        rows.clear();
        for (const QJsonValue &v : answer.value(QStringLiteral("data")).toArray())
            rows.insert(v.toObject().value(QStringLiteral("vendor")).toString().toLower(), v.toObject());
        // With Alice's scan withdrawn, the Ningbo row falls back to Bob's alone.
        QCOMPARE(rows.value(QStringLiteral("ningbo tools")).value(QStringLiteral("scan_count")).toInt(), 1);

        // Asking on someone else's behalf is refused.
        QCOMPARE(service.postForm(QStringLiteral("get_factory_intel.php"), {{QStringLiteral("email"), bob}}, aliceToken).first, 403);
    }
};

// The generated .moc file included next is needed because this Q_OBJECT class is declared in a
// .cpp file.
BOOTHMARK_TEST_MAIN(ServiceProductsTest)
#include "service_products_test.moc"
