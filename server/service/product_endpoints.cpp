// Products: push, lists, deletion, and the factory directory built from them.

#include "service_app.h"
#include "service_text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

using namespace ServiceText;

namespace {

// Saves client products as JSON, lists them, deletes them, and builds a vendor directory from all
// shared products. Each handler takes the caller from ctx.me() and compares it with a product's
// originator. Where the caller is not the originator, app.administers decides: with true when
// writing or deleting, and with false when reading. kIntelThreshold is how many products the
// caller must have saved before getFactoryIntel returns data.
constexpr int kIntelThreshold = 10;

// Columns a client writes. "originator" and "org_name" come from the account,
// "synced" is always 1 on the service, "created_at"/"updated_at" are the service's.
const char *const kDataColumns[] = {
    "name", "item_number", "vendor", "show", "price", "currency", "price_method", "hs_code", "moq", "cbm",
    "l_dim", "w_dim", "h_dim", "case_pack", "gw", "notes", "photo", "vendor_photo", "voice_memo",
    "extra_media", "latitude", "longitude", "include_in_report", "date", "shipping_logic", "fcl_rate",
    "lcl_rate", "tariff_rate", "markup_rate",
};

// These names become the JSON keys of each row in productRows.
const char *const kSelectColumns =
    "uuid, name, item_number, vendor, \"show\", originator, org_name, price, currency, price_method, hs_code, "
    "moq, cbm, l_dim, w_dim, h_dim, case_pack, gw, notes, photo, vendor_photo, voice_memo, extra_media, "
    "latitude, longitude, include_in_report, date, synced, shipping_logic, fcl_rate, lcl_rate, tariff_rate, "
    "markup_rate, created_at";

// Builds one object per row, keyed by the column name. A query with no rows gives an empty array.
QJsonArray productRows(Stmt &s)
{
    QJsonArray rows;
    while (s.next()) {
        QJsonObject row;
        for (int c = 0; c < s.columnCount(); ++c)
            row.insert(s.columnName(c), s.json(c));
        rows.append(row);
    }
    return rows;
}

// Saves one product object. The columns come from kDataColumns, and only those the client sent are
// used.
void syncProduct(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(ctx.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return ctx.fail(QStringLiteral("Invalid JSON: a product object is expected."), 400);
    const QJsonObject product = doc.object();

    const QJsonValue uuidValue = product.value(QStringLiteral("uuid"));
    const QString uuid = uuidValue.toString().trimmed();
    // The uuid must be a non-empty string of clean text up to 200 characters. It is the key for
    // the replace below.
    if (!uuidValue.isString() || uuid.isEmpty() || !isCleanText(uuid, 200))
        return ctx.fail(QStringLiteral("The product has no valid uuid."), 400);
    // Arrays and objects are refused, so each column binds a single value.
    for (const char *column : kDataColumns) {
        const QJsonValue value = product.value(QLatin1String(column));
        if (value.isArray() || value.isObject())
            return ctx.fail(QStringLiteral("Invalid value for %1.").arg(QLatin1String(column)), 400);
        if (value.isDouble() && !std::isfinite(value.toDouble()))
            return ctx.fail(QStringLiteral("Invalid value for %1.").arg(QLatin1String(column)), 400);
    }

    QString originator = me.email;
    QString org = me.org;
    QString createdAt = formatTime(app.now());
    Stmt existing(app.db(), "SELECT originator, org_name, created_at FROM products WHERE uuid = :u");
    existing.bind(":u", uuid);
    // An existing product keeps its created_at. An administrator who saves another user's product
    // keeps that user as the originator and keeps their organisation.
    if (existing.next()) {
        createdAt = existing.text(2).isEmpty() ? createdAt : existing.text(2);
        if (existing.text(0) != me.email) {
            const std::optional<Caller> owner = app.loadUser(existing.text(0));
            if (!owner || !app.administers(me, *owner, true))
                return ctx.fail(QStringLiteral("This product belongs to another user."), 403);
            originator = owner->email;
            org = owner->org;
        }
    }

    QString columns = QStringLiteral("uuid, originator, org_name, synced, created_at, updated_at");
    QString values = QStringLiteral(":uuid, :originator, :org, 1, :created, :updated");
    int index = 0;
    // The placeholders are numbered in the order the columns appear. For
    // {"uuid":"u1","name":"Cup","price":2} this adds "name", "price" with :c0, :c1. The bind loop
    // below must walk the columns in the same order.
    for (const char *column : kDataColumns) {
        if (!product.contains(QLatin1String(column)))
            continue;
        columns += QStringLiteral(", \"%1\"").arg(QLatin1String(column));
        values += QStringLiteral(", :c%1").arg(index++);
    }
    // INSERT OR REPLACE swaps out the whole row. A column the client leaves out goes back to its
    // default instead of keeping its old value.
    const QByteArray sql = QStringLiteral("INSERT OR REPLACE INTO products(%1) VALUES(%2)").arg(columns, values).toUtf8();
    Stmt insert(app.db(), sql.constData());
    insert.bind(":uuid", uuid).bind(":originator", originator).bind(":org", org);
    insert.bind(":created", createdAt).bind(":updated", formatTime(app.now()));
    index = 0;
    for (const char *column : kDataColumns) {
        if (!product.contains(QLatin1String(column)))
            continue;
        const QByteArray name = ":c" + QByteArray::number(index++);
        insert.bindJson(name.constData(), product.value(QLatin1String(column)));
    }
    insert.run();
    ctx.ok({{QStringLiteral("message"), QStringLiteral("Product saved.")}, {QStringLiteral("uuid"), uuid}});
}

// An empty target_email means the caller. Reading another user's products needs administers(me,
// user, false).
void getUserProducts(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    QString target = normalizeEmail(ctx.field("target_email"));
    if (target.isEmpty())
        target = me.email;
    if (target != me.email) {
        const std::optional<Caller> user = app.loadUser(target);
        if (!user || !app.administers(me, *user, false))
            return ctx.fail(QStringLiteral("You can only read your own products."), 403);
    }
    Stmt s(app.db(), (std::string("SELECT ") + kSelectColumns
                      + " FROM products WHERE originator = :e ORDER BY date DESC, created_at DESC").c_str());
    s.bind(":e", target);
    ctx.sendJson(productRows(s));
}

// Only an owner of a real organisation may call this. Products are matched by their originator's
// current organisation, so the products of a user who has left are not included.
void getAllProducts(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    if (me.role != QLatin1String("owner") || me.org == ServiceApp::kIndependent)
        return ctx.fail(QStringLiteral("Only the owner of an organization can read all its products."), 403);
    Stmt s(app.db(), (std::string("SELECT ") + kSelectColumns
                      + " FROM products WHERE originator IN (SELECT email FROM users WHERE org_name = :o) "
                        "ORDER BY date DESC, created_at DESC").c_str());
    s.bind(":o", me.org);
    ctx.sendJson(productRows(s));
}

// Deleting another user's product needs the same rights as saving it. An unknown uuid is answered
// as not found.
void deleteProduct(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    const QString uuid = ctx.trimmed("uuid");
    if (uuid.isEmpty())
        return ctx.fail(QStringLiteral("The product has no valid uuid."));
    Stmt find(app.db(), "SELECT originator FROM products WHERE uuid = :u");
    find.bind(":u", uuid);
    if (!find.next())
        return ctx.fail(QStringLiteral("Product not found."));
    const QString originator = find.text(0);
    if (originator != me.email) {
        const std::optional<Caller> owner = app.loadUser(originator);
        if (!owner || !app.administers(me, *owner, true))
            return ctx.fail(QStringLiteral("This product belongs to another user."), 403);
    }
    Stmt(app.db(), "DELETE FROM products WHERE uuid = :u").bind(":u", uuid).run();
    ctx.ok({{QStringLiteral("message"), QStringLiteral("Product deleted.")}});
}

// Access is refused when the caller has opted out or has fewer than kIntelThreshold products.
// These refusals come with status 200 and "access": false, so the client can tell why.
void getFactoryIntel(Ctx &ctx)
{
    ServiceApp &app = ctx.app;
    const Caller &me = ctx.me();
    const QString email = normalizeEmail(ctx.field("email"));
    if (!email.isEmpty() && email != me.email)
        return ctx.fail(QStringLiteral("You can only access your own account."), 403);

    Stmt optOut(app.db(), "SELECT analytics_opt_out FROM users WHERE email = :e");
    optOut.bind(":e", me.email);
    if (optOut.next() && optOut.integer(0) != 0) {
        return ctx.fail(QStringLiteral("You opted out of data sharing."), 200,
                        {{QStringLiteral("access"), false}, {QStringLiteral("reason"), QStringLiteral("opted_out")}});
    }
    Stmt count(app.db(), "SELECT COUNT(*) FROM products WHERE originator = :e");
    count.bind(":e", me.email);
    const qint64 contributions = count.next() ? count.integer(0) : 0;
    // For example, 7 saved products gives contributions 7, which is below 10, so the reply reports
    // the "threshold" reason with 7 and 10.
    if (contributions < kIntelThreshold) {
        return ctx.fail(QStringLiteral("Contribute more products to unlock the directory."), 200,
                        {{QStringLiteral("access"), false},
                         {QStringLiteral("reason"), QStringLiteral("threshold")},
                         {QStringLiteral("contributions"), contributions},
                         {QStringLiteral("required"), kIntelThreshold}});
    }
    // Vendors captured by users who share their data, one row per vendor name
    // (ignoring case and blanks): how many users captured it and their average MOQ.
    Stmt s(app.db(), "SELECT MIN(TRIM(p.vendor)), COUNT(DISTINCT p.originator), "
                     "AVG(CASE WHEN typeof(p.moq) IN ('integer', 'real') AND p.moq > 0 THEN p.moq END) "
                     "FROM products p JOIN users u ON u.email = p.originator "
                     "WHERE u.analytics_opt_out = 0 AND TRIM(COALESCE(p.vendor, '')) <> '' "
                     "GROUP BY LOWER(TRIM(p.vendor)) ORDER BY 2 DESC, 1 LIMIT 500");
    // The average is null when no product in the group has a positive numeric MOQ, and then 0 is
    // sent. Otherwise it is rounded to the nearest whole number. "Acme " and "acme" fall into one
    // group, named "Acme" by MIN.
    QJsonArray data;
    while (s.next()) {
        data.append(QJsonObject{{QStringLiteral("vendor"), s.text(0)},
                                {QStringLiteral("scan_count"), s.integer(1)},
                                {QStringLiteral("avg_moq"), s.isNull(2) ? 0 : qint64(std::llround(s.real(2)))}});
    }
    ctx.ok({{QStringLiteral("access"), true},
            {QStringLiteral("data"), data},
            {QStringLiteral("contributions"), contributions},
            {QStringLiteral("required"), kIntelThreshold}});
}

} // namespace

// Each product endpoint is registered with Access::Active.
void registerProductEndpoints(ServiceApp &app)
{
    app.addEndpoint(QStringLiteral("sync_product.php"), {Access::Active, true, syncProduct, {}});
    app.addEndpoint(QStringLiteral("get_user_products.php"), {Access::Active, true, getUserProducts, {}});
    app.addEndpoint(QStringLiteral("get_all_products.php"), {Access::Active, true, getAllProducts, {}});
    app.addEndpoint(QStringLiteral("delete_product.php"), {Access::Active, true, deleteProduct, {}});
    app.addEndpoint(QStringLiteral("get_factory_intel.php"), {Access::Active, true, getFactoryIntel, {}});
}
