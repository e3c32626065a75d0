// Local store benchmark: our DatabaseService calls against the sqlite3
// command-line tool running the same query on the same file in the same run.
//
//   build/bench/store_bench [--reads-only]
//
// Prints, for 10 000 and 100 000 products, the best of several runs of
// getProducts and getUniqueVendors next to sqlite3's best time, and the time
// to save 10 000 products one by one with saveNewEntry.

#include "services/database_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <functional>

namespace {

// Measures DatabaseService reads against the sqlite3 tool and then times single saves, all on one
// database file under a throwaway BOOTHMARK_HOME. For each size, main empties the store, lets
// getProducts create the schema, and bulk-loads rows with fill, which writes through a separate
// named connection to the same file. bestOfBoth then times our call and the tool in turn, taking
// the minimum of kRuns tries. The order matters: initialize must run after BOOTHMARK_HOME is set,
// and the schema must exist before fill inserts.
constexpr int kRuns = 7;

// Builds one deterministic row from i, with the fields cycling by modulo so the data looks
// realistic: 250 distinct vendors, 3 shows, and a currency that alternates. For example, i = 1234
// gives a uuid ending "234-1234", vendor "Vendor 234", and show "Phase 2" (1234 % 3 = 1, plus 1).
QVariantMap sampleProduct(int i)
{
    const QString n = QString::number(i);
    QVariantMap p;
    // The trailing "-i" keeps every uuid unique, even though the three-digit part repeats every
    // 1000 rows.
    p.insert(QStringLiteral("uuid"), QStringLiteral("1709647629%1-%2").arg(i % 1000, 3, 10, QLatin1Char('0')).arg(i));
    p.insert(QStringLiteral("name"), QStringLiteral("Solar garden lamp model ") + n);
    p.insert(QStringLiteral("item_number"), QStringLiteral("SGL-") + n);
    p.insert(QStringLiteral("vendor"), QStringLiteral("Vendor %1 Lighting Co., Ltd.").arg(i % 250));
    p.insert(QStringLiteral("show"), QStringLiteral("Canton Fair Phase %1").arg(i % 3 + 1));
    p.insert(QStringLiteral("originator"), QStringLiteral("buyer@example.com"));
    p.insert(QStringLiteral("org_name"), QStringLiteral("Example Imports"));
    // Price ranges from 1.25 (i % 400 = 0) up to 41.15 (i % 400 = 399).
    p.insert(QStringLiteral("price"), 1.25 + (i % 400) / 10.0);
    p.insert(QStringLiteral("currency"), i % 2 ? QStringLiteral("USD") : QStringLiteral("CNY"));
    p.insert(QStringLiteral("price_method"), QStringLiteral("FOB"));
    p.insert(QStringLiteral("hs_code"), QStringLiteral("9405.42.8440"));
    // Precedence makes this 500 + (i % 10) * 100, so moq runs from 500 to 1400 in steps of 100.
    p.insert(QStringLiteral("moq"), qint64(500 + i % 10 * 100));
    p.insert(QStringLiteral("cbm"), QStringLiteral("0.0600"));
    p.insert(QStringLiteral("l_dim"), QStringLiteral("50"));
    p.insert(QStringLiteral("w_dim"), QStringLiteral("40"));
    p.insert(QStringLiteral("h_dim"), QStringLiteral("30"));
    p.insert(QStringLiteral("case_pack"), qint64(12));
    p.insert(QStringLiteral("gw"), 8.5);
    p.insert(QStringLiteral("notes"), QStringLiteral("Sample available next week; colour options warm white and "
                                                     "cool white; packaging can carry our logo. ") + n);
    p.insert(QStringLiteral("photo"), QStringLiteral("/home/buyer/Boothmark/media/photo_%1.jpg").arg(i));
    p.insert(QStringLiteral("vendor_photo"), QStringLiteral("https://service.example/api/boothmark/uploads/"
                                                            "Example_Imports/Canton/card_%1.jpg").arg(i));
    p.insert(QStringLiteral("extra_media"),
             QStringLiteral("{\"photos\":[\"a_%1.jpg\",\"b_%1.jpg\"],\"videos\":[],\"vendor_media\":[]}").arg(i));
    p.insert(QStringLiteral("latitude"), 23.1291);
    p.insert(QStringLiteral("longitude"), 113.2644);
    p.insert(QStringLiteral("include_in_report"), qint64(1));
    // Day is 1 to 28, hour is i % 24, minute is i % 60, second is i / 60 % 60, and milliseconds
    // are i % 1000. For example, i = 1234 gives day 03 at 10:34:20.234. Dates repeat, so the ORDER
    // BY date in the benchmark sorts many equal keys.
    p.insert(QStringLiteral("date"), QStringLiteral("2024-03-%1 %2:%3:%4.%5")
                                         .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                         .arg(i % 24, 2, 10, QLatin1Char('0'))
                                         .arg(i % 60, 2, 10, QLatin1Char('0'))
                                         .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                         .arg(i % 1000, 3, 10, QLatin1Char('0')));
    // Half the rows are marked synced and half are not.
    p.insert(QStringLiteral("synced"), qint64(i % 2));
    p.insert(QStringLiteral("shipping_logic"), QStringLiteral("Standard LCL (Loose Cargo)"));
    p.insert(QStringLiteral("fcl_rate"), 60.0);
    p.insert(QStringLiteral("lcl_rate"), 18.0);
    p.insert(QStringLiteral("tariff_rate"), 30.0);
    p.insert(QStringLiteral("markup_rate"), 30.0);
    return p;
}

// Fills the products table in one transaction through a connection of its own.
bool fill(const QString &path, int count)
{
    // Uses a separately named connection so the bulk load does not share or disturb the connection
    // DatabaseService uses. The inner block destroys the QSqlDatabase and QSqlQuery handles before
    // removeDatabase runs, which Qt requires to avoid warnings about connections still in use.
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
        db.setDatabaseName(path);
        ok = db.open();
        if (ok) {
            QSqlQuery q(db);
            // Wrapping all inserts in one explicit transaction avoids a commit per row.
            q.exec(QStringLiteral("BEGIN"));
            // Column names come from one sample. QVariantMap iterates in sorted key order, and
            // every product has the same keys, so the positional binds below line up with these
            // names.
            const QVariantMap first = sampleProduct(0);
            QStringList names;
            QStringList marks;
            for (auto it = first.cbegin(); it != first.cend(); ++it) {
                // The names are double-quoted so SQLite treats them as identifiers.
                names << QLatin1Char('"') + it.key() + QLatin1Char('"');
                marks << QStringLiteral("?");
            }
            ok = q.prepare(QStringLiteral("INSERT INTO products (%1) VALUES (%2)")
                               .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
            // The loop stops at the first failed insert.
            for (int i = 0; ok && i < count; ++i) {
                const QVariantMap p = sampleProduct(i);
                int k = 0;
                for (auto it = p.cbegin(); it != p.cend(); ++it)
                    q.bindValue(k++, it.value());
                ok = q.exec();
            }
            if (!ok)
                std::fprintf(stderr, "fill failed: %s\n", qPrintable(q.lastError().text()));
            // COMMIT runs even after a failure, so rows inserted before the error stay in the
            // table.
            QSqlQuery(db).exec(QStringLiteral("COMMIT"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));
    return ok;
}

// Converts nanoseconds to fractional milliseconds; 2 500 000 ns becomes 2.5 ms.
double elapsedMs(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return t.nsecsElapsed() / 1e6;
}

// Runs one query in the sqlite3 tool in batch mode. Output goes to the null device, so the time
// covers running and printing the query but not reading it back. The wait has no timeout. A
// non-zero exit prints the tool's stderr, but the caller still receives the timing.
void runSqliteCli(const QString &cli, const QString &path, const QString &sql)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(cli, {QStringLiteral("-batch"), path, sql});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "sqlite3 failed: %s\n", p.readAllStandardError().constData());
}

// Best times of our call and of sqlite3, measured alternately so that both
// see the same load of the machine.
std::pair<double, double> bestOfBoth(const std::function<void()> &ours, const QString &cli, const QString &path,
                                     const QString &sql)
{
    // The warm-up call on each side is not timed, so the first measured run does not include
    // cold-cache cost.
    const auto theirs = [&] { runSqliteCli(cli, path, sql); };
    ours(); // warm the page cache and the handle
    theirs();
    // The huge start value means the first measured time always replaces it.
    double bestOurs = 1e300;
    double bestTheirs = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        bestOurs = std::min(bestOurs, elapsedMs(ours));
        bestTheirs = std::min(bestTheirs, elapsedMs(theirs));
    }
    return {bestOurs, bestTheirs};
}

// The ratio is ours divided by the tool's time; 3.0 ms against 1.5 ms prints 2.00x, meaning ours
// is slower.
void row(const char *what, int n, double ours, double cli)
{
    std::printf("%-18s %8d rows  ours %9.2f ms   sqlite3 %9.2f ms   ratio %5.2fx\n", what, n, ours, cli, ours / cli);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The temporary directory is removed when main returns, taking the benchmark database with it.
    // BOOTHMARK_HOME must be set before initialize so the database is created there.
    QTemporaryDir home;
    qputenv("BOOTHMARK_HOME", home.path().toUtf8());
    if (!DatabaseService::initialize())
        return 1;
    // The tool is looked up on PATH; without it no comparison is possible.
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cli.isEmpty()) {
        std::fprintf(stderr, "sqlite3 command-line tool not found (Debian package sqlite3)\n");
        return 1;
    }
    // This is the same file the tool opens, so both sides read identical data.
    const QString path = DatabaseService::databasePath();

    const QString selectAll = QStringLiteral("SELECT * FROM products ORDER BY date DESC;");
    const QString selectVendors =
        QStringLiteral("SELECT DISTINCT vendor FROM products WHERE vendor IS NOT NULL AND vendor != '';");
    for (int n : {10000, 100000}) {
        // Each size starts from an empty store, so the 100 000 run does not include the 10 000
        // rows from the previous pass.
        QCoro::waitFor(DatabaseService::clearUserData());
        QCoro::waitFor(DatabaseService::getProducts()); // creates the schema
        if (!fill(path, n))
            return 1;
        qsizetype got = 0;
        // got is overwritten on every run and checked only after timing, so a short result fails
        // the benchmark instead of making it look fast.
        const auto getProducts = [&] { got = QCoro::waitFor(DatabaseService::getProducts()).size(); };
        const auto [ours, theirs] = bestOfBoth(getProducts, cli, path, selectAll);
        if (got != n) {
            std::fprintf(stderr, "getProducts returned %lld rows, expected %d\n", static_cast<long long>(got), n);
            return 1;
        }
        row("getProducts", n, ours, theirs);
        // The vendor list is discarded; only the time matters.
        const auto getVendors = [] { QCoro::waitFor(DatabaseService::getUniqueVendors()); };
        const auto [oursVendors, theirsVendors] = bestOfBoth(getVendors, cli, path, selectVendors);
        row("getUniqueVendors", n, oursVendors, theirsVendors);
#ifdef __GLIBC__
        if (n == 100000) {
            // Most of the difference is the kernel handing back, page by page,
            // the memory of the previous result that malloc returned to it.
            // For comparison: the same call with malloc keeping freed memory.
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
            mallopt(M_TOP_PAD, 64 << 20);
            const auto [kept, theirsKept] = bestOfBoth(getProducts, cli, path, selectAll);
            row("  (malloc keeps)", n, kept, theirsKept);
            // Both settings go back to 128 KiB, so the save timing below runs with these values.
            mallopt(M_TRIM_THRESHOLD, 128 * 1024);
            mallopt(M_TOP_PAD, 128 * 1024);
        }
#endif
    }
    // Saving one by one: each save is its own transaction, as in the app.
    if (!app.arguments().contains(QStringLiteral("--reads-only"))) {
        // The table is emptied and all 10 000 maps are built before the timer starts, so only the
        // saves are measured.
        QCoro::waitFor(DatabaseService::clearUserData());
        QList<QVariantMap> products;
        for (int i = 0; i < 10000; ++i)
            products << sampleProduct(i);
        QElapsedTimer t;
        t.start();
        // waitFor finishes each save before the next one starts, so the saves never overlap.
        for (const QVariantMap &p : std::as_const(products))
            QCoro::waitFor(DatabaseService::saveNewEntry(p));
        const double ms = t.nsecsElapsed() / 1e6;
        // The per-product figure is the total divided by 10 000; for example, 5000 ms total prints
        // 0.500 ms.
        std::printf("saveNewEntry       %8d rows  %9.2f ms total, %.3f ms per product\n", 10000, ms, ms / 10000);
    }
    std::printf("target: getProducts at 100000 rows within 2x of sqlite3\n");
    // The benchmark rows are cleared from the store before exit.
    QCoro::waitFor(DatabaseService::clearUserData());
    return 0;
}
