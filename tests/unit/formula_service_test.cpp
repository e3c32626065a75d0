/*
 * Tests the pricing estimates: FormulaService::calculate and the helpers built on it for the
 * capture form, gallery, product view, PDF and Excel, plus CBM, markup stepping and saved
 * settings. calculate returns the price unchanged for the DDP method. Container logic adds a
 * tariff on the price and volume freight spread over the case pack. Loose-cargo logic adds freight
 * on the larger of gross and volumetric weight, divided by the yuan rate. Other logic applies
 * markup only. The helpers differ mainly in where rates, markup, logic and case pack come from.
 */
#include "support/test_env.h"

#include "platform/preference_store.h"
#include "services/formula_service.h"
#include "services/pricing_inputs.h"
#include "utils/number_input.h"

// Registers std::optional<QString> with the meta-type system so it can serve as a QTest data
// column in cbmFromDimensions.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Dimensions are stored as text while price and weight are numbers, so readers must accept both.
// Wherever dimensions are read, 50×40×30 counts as weight 10, above the gross 8.
QVariantMap lclProduct()
{
    return {
        {QStringLiteral("price"), 10.0},
        {QStringLiteral("currency"), QStringLiteral("USD")},
        {QStringLiteral("price_method"), QStringLiteral("FOB")},
        {QStringLiteral("shipping_logic"), QStringLiteral("Standard LCL (Loose Cargo)")},
        {QStringLiteral("l_dim"), QStringLiteral("50")},
        {QStringLiteral("w_dim"), QStringLiteral("40")},
        {QStringLiteral("h_dim"), QStringLiteral("30")},
        {QStringLiteral("gw"), 8.0},
        {QStringLiteral("case_pack"), qint64(10)},
        {QStringLiteral("lcl_rate"), 18.0},
        {QStringLiteral("markup_rate"), 0.0},
    };
}

// Only the yuan rate is set; every other field keeps its default, including showAllEstimates being
// off, which entryFigures relies on.
EntryFormInputs form()
{
    EntryFormInputs in;
    in.cnyRate = 7.25;
    return in;
}
} // namespace

class FormulaServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { TestEnv::freshHome(); }
    // Clears the decimal-separator override set by some tests so it cannot leak into the next one.
    void cleanup() { setDeviceDecimalSeparatorForTesting(std::nullopt); }

    void formula_data()
    {
        QTest::addColumn<qint64>("casePack");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("logic");
        QTest::addColumn<double>("cbm");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("gw");
        QTest::addColumn<double>("l");
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("markup");
        QTest::addColumn<double>("expected");

        const QString fob = QStringLiteral("FOB");
        const QString lcl = QStringLiteral("Standard LCL (Loose Cargo)");
        // Container row: the tariff makes 10 × 1.3 = 13, freight is 0.05 × 60 ÷ 10 = 0.3, and
        // markup gives (13 + 0.3) × 1.3 = 17.29.
        const QString fcl = QStringLiteral("Standard FCL (Container)");
        // Tariff 30, container rate 60, loose-cargo rate 18, yuan rate 7.25 throughout.
        QTest::newRow("container: tariff on price, markup on all")
            << qint64(10) << fob << fcl << 0.05 << 10.0 << 0.0 << 0.0 << 0.0 << 0.0 << 30.0 << 17.29;
        // The dimensions count here as weight 10 against 8 gross, so freight per unit is 10 × 18 ÷
        // 7.25 ÷ 10. The next row zeroes the dimensions so the gross 8 is used instead.
        QTest::newRow("loose cargo: volumetric weight beats gross")
            << qint64(10) << fob << lcl << 0.0 << 10.0 << 8.0 << 50.0 << 40.0 << 30.0 << 0.0
            << 10.0 + 10.0 * 18.0 / 7.25 / 10.0;
        QTest::newRow("loose cargo: gross weight beats volumetric")
            << qint64(10) << fob << lcl << 0.0 << 10.0 << 8.0 << 0.0 << 0.0 << 0.0 << 0.0
            << 10.0 + 8.0 * 18.0 / 7.25 / 10.0;
        // EXW takes the same path as FOB and reaches the same 17.29.
        QTest::newRow("EXW computes like FOB")
            << qint64(10) << QStringLiteral("EXW") << fcl << 0.05 << 10.0 << 0.0 << 0.0 << 0.0 << 0.0 << 30.0
            << 17.29;
        // With DDP the price comes back as is, whatever the logic, CBM, weights or markup.
        QTest::newRow("DDP untouched") << qint64(10) << QStringLiteral("DDP") << fcl << 0.05 << 10.0 << 8.0
                                       << 50.0 << 40.0 << 30.0 << 30.0 << 10.0;
        // The DDP check is case-sensitive: lower-case "ddp" falls through to the markup-only
        // logic, giving 10 × 1.3 = 13.
        QTest::newRow("ddp lower case is not DDP") << qint64(1) << QStringLiteral("ddp")
                                                   << QStringLiteral("DDP Estimate") << 0.0 << 10.0 << 0.0
                                                   << 0.0 << 0.0 << 0.0 << 30.0 << 13.0;
        // DDP Estimate, Custom Formula and any unrecognised logic all ignore CBM, weight and
        // dimensions and return price × 1.3.
        QTest::newRow("markup only") << qint64(1) << fob << QStringLiteral("DDP Estimate") << 1.0 << 10.0
                                     << 8.0 << 50.0 << 40.0 << 30.0 << 30.0 << 13.0;
        QTest::newRow("custom formula is markup only")
            << qint64(1) << fob << QStringLiteral("Custom Formula") << 1.0 << 10.0 << 8.0 << 0.0 << 0.0 << 0.0
            << 30.0 << 13.0;
        QTest::newRow("unknown logic is markup only") << qint64(1) << fob << QStringLiteral("Unknown") << 1.0
                                                      << 10.0 << 8.0 << 0.0 << 0.0 << 0.0 << 30.0 << 13.0;
        // A case pack of 0 or below divides freight by 1, so freight is 0.05 × 60 = 3 per unit,
        // and the total is 13 + 3 = 16 with no markup.
        QTest::newRow("case pack 0 counts as 1")
            << qint64(0) << fob << fcl << 0.05 << 10.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 13.0 + 3.0;
        QTest::newRow("negative case pack counts as 1")
            << qint64(-4) << fob << fcl << 0.05 << 10.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 13.0 + 3.0;
        // A negative price passes straight through the arithmetic: −10 × 1.3 = −13.
        QTest::newRow("negative price is not validated")
            << qint64(1) << fob << QStringLiteral("DDP Estimate") << 0.0 << -10.0 << 0.0 << 0.0 << 0.0 << 0.0
            << 30.0 << -13.0;
    }

    void formula()
    {
        QFETCH(qint64, casePack);
        QFETCH(QString, method);
        QFETCH(QString, logic);
        QFETCH(double, cbm);
        QFETCH(double, price);
        QFETCH(double, gw);
        QFETCH(double, l);
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, markup);
        QFETCH(double, expected);
        // Arguments run price, gross weight, then height, length and width. The fixed 7.25, 30, 60
        // and 18 are the yuan rate, tariff, container rate and loose-cargo rate.
        const double got =
            FormulaService::calculate(casePack, method, logic, cbm, 7.25, 30.0, 60.0, price, gw, h, l, w, 18.0, markup);
        // Compared within 1e-9 because the expected values are floating-point sums; on failure the
        // actual value is printed to 17 significant digits.
        QVERIFY2(qAbs(got - expected) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
    }

    void shownFigures()
    {
        // The worked examples as the screens show them.
        QCOMPARE(FormulaService::format2(FormulaService::calculate(
                     10, QStringLiteral("FOB"), QStringLiteral("Standard LCL (Loose Cargo)"), 0, 7.25, 30, 60, 10, 8,
                     30, 50, 40, 18, 0)),
                 QStringLiteral("12.48"));
        // format2 rounds to two decimals, so 12.4828 from the first call shows as 12.48.
        QCOMPARE(FormulaService::format2(FormulaService::calculate(10, QStringLiteral("FOB"),
                                                                   QStringLiteral("Standard FCL (Container)"), 0.05,
                                                                   7.25, 30, 60, 10, 0, 0, 0, 0, 18, 30)),
                 QStringLiteral("17.29"));
    }

    // ---- the capture form ----------------------------------------------------

    void entryFigures_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("logic");
        QTest::addColumn<QString>("cbm");
        QTest::addColumn<QString>("casePack");
        QTest::addColumn<QString>("rates"); // lcl|fcl|tariff as typed
        QTest::addColumn<double>("markup");
        QTest::addColumn<QString>("main");

        const QString fcl = QStringLiteral("Standard FCL (Container)");
        // Each rates string splits on | into the loose-cargo, container and tariff fields. The
        // form falls back to 18, 60 and 30 when a field is empty or unreadable, so the first three
        // rows all give 17.29.
        QTest::newRow("container example") << "10" << "USD" << "FOB" << fcl << "0.05" << "10" << "18|60|30"
                                           << 30.0 << "17.29";
        QTest::newRow("empty rate fields take 18, 60, 30") << "10" << "USD" << "FOB" << fcl << "0.05" << "10"
                                                           << "||" << 30.0 << "17.29";
        QTest::newRow("unreadable rate fields take defaults") << "10" << "USD" << "FOB" << fcl << "0.05" << "10"
                                                              << "x|y|z" << 30.0 << "17.29";
        // Comma decimals are still read even though entryFigures pins the device separator to a
        // point.
        QTest::newRow("comma decimals") << "10,00" << "USD" << "FOB" << fcl << "0,05" << "10" << "18,0|60,0|30,0"
                                        << 30.0 << "17.29";
        // A CNY price is divided by the yuan rate first: 72.50 ÷ 7.25 = 10, and markup makes
        // 13.00.
        QTest::newRow("yuan price converted") << "72.50" << "CNY" << "FOB" << "DDP Estimate" << "" << "" << "||"
                                              << 30.0 << "13.00";
        QTest::newRow("empty price is 0") << "" << "USD" << "FOB" << "DDP Estimate" << "" << "" << "||" << 30.0
                                          << "0.00";
        // An empty or 0 case pack counts as 1, so the whole 0.05 × 60 = 3 of freight lands on one
        // unit: 13 + 3 = 16.00 with no markup.
        QTest::newRow("empty case pack is 1") << "10" << "USD" << "FOB" << fcl << "0.05" << "" << "18|60|30"
                                              << 0.0 << "16.00";
        QTest::newRow("case pack 0 is 1") << "10" << "USD" << "FOB" << fcl << "0.05" << "0" << "18|60|30" << 0.0
                                          << "16.00";
        // DDP still converts from yuan but adds nothing: 72.50 ÷ 7.25 = 10.00.
        QTest::newRow("DDP shows the dollar price") << "72.50" << "CNY" << "DDP" << fcl << "0.05" << "10"
                                                    << "18|60|30" << 30.0 << "10.00";
    }

    void entryFigures()
    {
        QFETCH(QString, price);
        QFETCH(QString, currency);
        QFETCH(QString, method);
        QFETCH(QString, logic);
        QFETCH(QString, cbm);
        QFETCH(QString, casePack);
        QFETCH(QString, rates);
        QFETCH(double, markup);
        QFETCH(QString, main);
        // Pins the device separator to a point so parsing does not depend on the test machine's
        // locale.
        setDeviceDecimalSeparatorForTesting(QLatin1Char('.'));
        EntryFormInputs in = form();
        in.price = price;
        in.currency = currency;
        in.priceMethod = method;
        in.shippingLogic = logic;
        in.cbm = cbm;
        in.casePack = casePack;
        const QStringList r = rates.split(QLatin1Char('|'));
        in.lclRate = r.at(0);
        in.fclRate = r.at(1);
        in.tariff = r.at(2);
        in.markup = markup;
        const EntryFormFigures figures = computeEntryFigures(in);
        QCOMPARE(figures.main, main);
        // form() leaves showAllEstimates off, so no comparison figures are produced.
        QVERIFY(!figures.lcl && !figures.fcl && !figures.markupOnly);
    }

    void entryComparisons()
    {
        EntryFormInputs in = form();
        in.price = QStringLiteral("10");
        in.length = QStringLiteral("50");
        in.width = QStringLiteral("40");
        in.height = QStringLiteral("30");
        in.grossWeight = QStringLiteral("8");
        in.cbm = QStringLiteral("0.05");
        in.casePack = QStringLiteral("10");
        in.shippingLogic = QStringLiteral("Standard FCL (Container)");
        in.markup = 30;
        // With showAllEstimates on, the form also gives loose-cargo and container figures at
        // markup 0 and a markup-only figure. Container gives 13 + 0.3 = 13.30, loose cargo from
        // the dimensions gives 12.48, and markup only gives 13.00. The main figure uses the chosen
        // container logic with 30% markup.
        in.showAllEstimates = true;
        EntryFormFigures f = computeEntryFigures(in);
        QCOMPARE(f.lcl, std::optional<QString>(QStringLiteral("12.48"))); // markup 0
        QCOMPARE(f.fcl, std::optional<QString>(QStringLiteral("13.30")));  // markup 0
        QCOMPARE(f.markupOnly, std::optional<QString>(QStringLiteral("13.00")));
        QCOMPARE(f.main, QStringLiteral("17.29"));

        // Under DDP every figure, the comparisons included, is the bare price.
        in.priceMethod = QStringLiteral("DDP");
        f = computeEntryFigures(in);
        QCOMPARE(f.lcl, std::optional<QString>(QStringLiteral("10.00")));
        QCOMPARE(f.fcl, std::optional<QString>(QStringLiteral("10.00")));
        QCOMPARE(f.markupOnly, std::optional<QString>(QStringLiteral("10.00")));
        QCOMPARE(f.main, QStringLiteral("10.00"));
    }

    void cbmFromDimensions_data()
    {
        QTest::addColumn<QString>("l");
        QTest::addColumn<QString>("w");
        QTest::addColumn<QString>("h");
        QTest::addColumn<std::optional<QString>>("expected");
        // CBM is the product of the three sides ÷ 1,000,000, shown to four places. So 50 × 40 × 30
        // = 60000 gives 0.0600, and 12.3 × 4.5 × 6.7 = 370.845 rounds to 0.0004.
        QTest::newRow("carton") << "50" << "40" << "30" << std::optional<QString>(QStringLiteral("0.0600"));
        QTest::newRow("comma decimals") << "50,5" << "40" << "30" << std::optional<QString>(QStringLiteral("0.0606"));
        QTest::newRow("four decimals rounded") << "12.3" << "4.5" << "6.7"
                                               << std::optional<QString>(QStringLiteral("0.0004"));
        // Any side that is empty, zero, negative or unreadable yields no value at all, not 0.
        QTest::newRow("one empty") << "50" << "" << "30" << std::optional<QString>();
        QTest::newRow("one zero") << "50" << "0" << "30" << std::optional<QString>();
        QTest::newRow("one negative") << "50" << "-40" << "30" << std::optional<QString>();
        QTest::newRow("one unreadable") << "50" << "forty" << "30" << std::optional<QString>();
    }

    void cbmFromDimensions()
    {
        QFETCH(QString, l);
        QFETCH(QString, w);
        QFETCH(QString, h);
        QFETCH(std::optional<QString>, expected);
        setDeviceDecimalSeparatorForTesting(QLatin1Char('.'));
        QCOMPARE(::cbmFromDimensions(l, w, h), expected);
    }

    void markupStepper_data()
    {
        QTest::addColumn<double>("old");
        QTest::addColumn<double>("delta");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("label");
        QTest::newRow("up") << 30.0 << 5.0 << 35.0 << "35%";
        QTest::newRow("down") << 30.0 << -5.0 << 25.0 << "25%";
        // clampMarkup adds the step and keeps the result within 0 to 100, so 98 + 5 becomes 100
        // and 2.5 − 5 becomes 0.
        QTest::newRow("at 100 stays") << 100.0 << 5.0 << 100.0 << "100%";
        QTest::newRow("near 100 clamps") << 98.0 << 5.0 << 100.0 << "100%";
        QTest::newRow("at 0 stays") << 0.0 << -5.0 << 0.0 << "0%";
        QTest::newRow("near 0 clamps") << 2.5 << -5.0 << 0.0 << "0%";
        // markupLabel drops the fraction instead of rounding, so 12.5 shows as "12%".
        QTest::newRow("fraction shows whole part") << 7.5 << 5.0 << 12.5 << "12%";
    }

    void markupStepper()
    {
        QFETCH(double, old);
        QFETCH(double, delta);
        QFETCH(double, expected);
        QFETCH(QString, label);
        const double got = clampMarkup(old, delta);
        QCOMPARE(got, expected);
        QCOMPARE(markupLabel(got), label);
    }

    // ---- stored products ----------------------------------------------------

    void galleryEstimate_data()
    {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<QString>("expected");

        // The gallery reads the stored dimensions, so weight 10 beats the gross 8 and the result
        // is 12.48.
        QTest::newRow("loose cargo with dimensions") << lclProduct() << "12.48";

        QVariantMap ddp = lclProduct();
        ddp.insert(QStringLiteral("price_method"), QStringLiteral("DDP"));
        // A DDP product gets an empty estimate in the gallery, not its price.
        QTest::newRow("DDP shows no estimate") << ddp << "";

        QVariantMap yuan;
        yuan.insert(QStringLiteral("price"), QStringLiteral("72.5"));
        yuan.insert(QStringLiteral("currency"), QStringLiteral("CNY"));
        yuan.insert(QStringLiteral("shipping_logic"), QStringLiteral("DDP Estimate"));
        yuan.insert(QStringLiteral("markup_rate"), 30.0);
        // A price stored as text is read too: 72.5 ÷ 7.25 = 10, and the stored 30% markup makes
        // 13.00.
        QTest::newRow("yuan price, markup only") << yuan << "13.00";

        // Missing rates, markup and logic come from the settings (below:
        // container, rate 100, tariff 10, markup 50).
        QVariantMap bare;
        bare.insert(QStringLiteral("price"), 10.0);
        bare.insert(QStringLiteral("cbm"), QStringLiteral("0.1"));
        bare.insert(QStringLiteral("case_pack"), qint64(10));
        QTest::newRow("settings fill the gaps") << bare << "18.00";

        QVariantMap unreadable = bare;
        unreadable.insert(QStringLiteral("fcl_rate"), QStringLiteral("n/a"));
        unreadable.insert(QStringLiteral("markup_rate"), QStringLiteral(""));
        // Stored rates or markup that are empty or unreadable fall back to the settings, not to
        // zero, so the result stays 18.00.
        QTest::newRow("unreadable stored rates use settings") << unreadable << "18.00";

        QVariantMap emptyPack = bare;
        emptyPack.insert(QStringLiteral("case_pack"), QStringLiteral(""));
        // With case pack 1, all 0.1 × 100 = 10 of freight lands on one unit: (11 + 10) × 1.5 =
        // 31.50.
        QTest::newRow("empty case pack is 1") << emptyPack << "31.50";

        QVariantMap zeroPack = bare;
        zeroPack.insert(QStringLiteral("case_pack"), qint64(0));
        QTest::newRow("case pack 0 is 1") << zeroPack << "31.50";

        QVariantMap realPack = bare;
        realPack.insert(QStringLiteral("case_pack"), 10.0);
        // A case pack stored as a whole real number, or as text such as "10.0", is used as 10.
        QTest::newRow("whole real case pack counts") << realPack << "18.00";

        QVariantMap textPack = bare;
        textPack.insert(QStringLiteral("case_pack"), QStringLiteral("10.0"));
        QTest::newRow("whole decimal text case pack counts") << textPack << "18.00";

        QVariantMap noPrice;
        noPrice.insert(QStringLiteral("shipping_logic"), QStringLiteral("Custom Formula"));
        // With no price and a custom formula, the result is 0 × 1.5 = 0.00.
        QTest::newRow("missing price is 0") << noPrice << "0.00";
    }

    void galleryEstimate()
    {
        QFETCH(QVariantMap, product);
        QFETCH(QString, expected);
        PricingSettings settings;
        settings.calcType = QStringLiteral("Standard FCL (Container)");
        settings.fclRateUsd = 100;
        settings.fclTariffPct = 10;
        settings.defaultMarkup = 50;
        // price 10 → 11 with tariff; freight 0.1 × 100 ÷ 10 = 1; (11 + 1) × 1.5 = 18.
        QCOMPARE(::galleryEstimate(product, settings, 7.25), expected);
    }

    void productView_data()
    {
        QTest::addColumn<QVariantMap>("product");
        QTest::addColumn<double>("expected");

        // Dimensions count as 0: 8 kg × 18 ÷ 7.25 ÷ 10 = 1.9862 per unit.
        QTest::newRow("loose cargo by gross weight") << lclProduct() << 10.0 + 8.0 * 18.0 / 7.25 / 10.0;

        QVariantMap ddp;
        ddp.insert(QStringLiteral("price"), 72.5);
        ddp.insert(QStringLiteral("currency"), QStringLiteral("CNY"));
        ddp.insert(QStringLiteral("price_method"), QStringLiteral("DDP"));
        ddp.insert(QStringLiteral("shipping_logic"), QStringLiteral("Standard FCL (Container)"));
        // The product view also converts a yuan DDP price and adds nothing: 72.5 ÷ 7.25 = 10.
        QTest::newRow("DDP is the dollar price") << ddp << 10.0;

        QVariantMap unknown;
        unknown.insert(QStringLiteral("price"), 10.0);
        unknown.insert(QStringLiteral("cbm"), QStringLiteral("1"));
        // Without stored logic the view applies markup only, and without stored markup it uses
        // 30%, so CBM is ignored: 10 × 1.3 = 13.
        QTest::newRow("missing logic and markup: price plus 30%") << unknown << 13.0;

        QVariantMap defaults;
        defaults.insert(QStringLiteral("price"), 10.0);
        defaults.insert(QStringLiteral("cbm"), QStringLiteral("0.05"));
        defaults.insert(QStringLiteral("case_pack"), QStringLiteral("ten"));
        defaults.insert(QStringLiteral("shipping_logic"), QStringLiteral("Standard FCL (Container)"));
        // An unreadable case pack counts as 1 and missing rates become 60 and 30: (13 + 0.05 × 60)
        // × 1.3 = 20.8.
        QTest::newRow("rates default to 60 and 30, bad case pack is 1")
            << defaults << (10.0 * 1.3 + 0.05 * 60.0) * 1.3;
    }

    void productView()
    {
        QFETCH(QVariantMap, product);
        QFETCH(double, expected);
        const double got = productViewEstimate(product, 7.25);
        QVERIFY2(qAbs(got - expected) < 1e-9, qPrintable(QString::number(got, 'g', 17)));
    }

    void productViewFreightPerUnit()
    {
        QVariantMap p = lclProduct();
        p.insert(QStringLiteral("price"), 0.0);
        // With price 0 only freight remains: 8 × 18 ÷ 7.25 ÷ 10 = 1.98620…, shown to four places.
        QCOMPARE(QString::number(productViewEstimate(p, 7.25), 'f', 4), QStringLiteral("1.9862"));
    }

    void pdfUsesTheProductsOwnRates()
    {
        QVariantMap p;
        p.insert(QStringLiteral("price"), QStringLiteral("72.5"));
        p.insert(QStringLiteral("currency"), QStringLiteral("CNY"));
        p.insert(QStringLiteral("cbm"), QStringLiteral("0.05"));
        p.insert(QStringLiteral("case_pack"), qint64(10));
        p.insert(QStringLiteral("shipping_logic"), QStringLiteral("Standard FCL (Container)"));
        // Missing rates default to 60, 30 and markup 30: the container example.
        QCOMPARE(FormulaService::format2(pdfEstimate(p, 7.25)), QStringLiteral("17.29"));

        // The product's own rates now apply: 72.5 yuan becomes 10, the tariff makes 11, freight is
        // 0.05 × 100 ÷ 10 = 0.5, and the total is 11.50 at markup 0.
        p.insert(QStringLiteral("fcl_rate"), 100.0);
        p.insert(QStringLiteral("tariff_rate"), QStringLiteral("10"));
        p.insert(QStringLiteral("markup_rate"), 0.0);
        QCOMPARE(FormulaService::format2(pdfEstimate(p, 7.25)), QStringLiteral("11.50"));

        p.remove(QStringLiteral("shipping_logic")); // "DDP Estimate": price plus markup (0)
        QCOMPARE(FormulaService::format2(pdfEstimate(p, 7.25)), QStringLiteral("10.00"));

        p.insert(QStringLiteral("currency"), QStringLiteral("EUR")); // taken as dollars
        // Only CNY is converted; any other currency code is used as entered.
        QCOMPARE(FormulaService::format2(pdfEstimate(p, 7.25)), QStringLiteral("72.50"));
    }

    void excelUsesSavedSettings()
    {
        PreferenceStore &prefs = PreferenceStore::instance();
        // Rates prefer the newer key and fall back to the older one, as these two pairs show; the
        // unset tariff and calc type keep their defaults.
        prefs.setDouble(QStringLiteral("lumo_lcl_rate"), 36); // older key, newer one absent
        prefs.setDouble(QStringLiteral("fcl_rate_usd"), 100);
        prefs.setDouble(QStringLiteral("lumo_fcl_rate"), 1); // shadowed by the newer key
        prefs.setDouble(QStringLiteral("default_markup"), 0);
        const PricingSettings settings = PricingSettings::load(prefs);
        QCOMPARE(settings.lclRateRmb, 36.0);
        QCOMPARE(settings.fclRateUsd, 100.0);
        QCOMPARE(settings.fclTariffPct, 30.0);
        QCOMPARE(settings.defaultMarkup, 0.0);
        QCOMPARE(settings.calcType, QStringLiteral("DDP Estimate"));

        QVariantMap p = lclProduct();
        p.insert(QStringLiteral("cbm"), QStringLiteral("0.05"));
        p.insert(QStringLiteral("lcl_rate"), 1.0); // the product's own rates are not used
        p.insert(QStringLiteral("markup_rate"), 99.0);
        // Excel uses the settings' rates at markup 0. Loose cargo at 36 gives 10 + 10 × 36 ÷ 7.25
        // ÷ 10. Container at 100 with the default tariff 30 gives 13 + 0.05 × 100 ÷ 10 = 13.5.
        const ExcelEstimates e = excelEstimates(p, settings, 7.25);
        QVERIFY(qAbs(e.lcl - (10.0 + 10.0 * 36.0 / 7.25 / 10.0)) < 1e-9);
        QVERIFY(qAbs(e.fcl - (13.0 + 0.05 * 100.0 / 10.0)) < 1e-9);

        p.insert(QStringLiteral("price_method"), QStringLiteral("DDP"));
        // Under DDP both columns are the bare price.
        const ExcelEstimates ddp = excelEstimates(p, settings, 7.25);
        QCOMPARE(ddp.lcl, 10.0);
        QCOMPARE(ddp.fcl, 10.0);
    }

    void settingsDefaults()
    {
        // init gives a fresh home with no saved preferences, so load returns its defaults.
        const PricingSettings s = PricingSettings::load(PreferenceStore::instance());
        QCOMPARE(s.calcType, QStringLiteral("DDP Estimate"));
        QCOMPARE(s.defaultMarkup, 30.0);
        QCOMPARE(s.lclRateRmb, 18.0);
        QCOMPARE(s.fclRateUsd, 60.0);
        QCOMPARE(s.fclTariffPct, 30.0);
        QCOMPARE(s.showAllEstimates, false);
        QCOMPARE(s.defaultCurrency, QStringLiteral("USD"));
        QCOMPARE(s.defaultPriceMethod, QStringLiteral("FOB"));
    }
};

BOOTHMARK_TEST_MAIN(FormulaServiceTest)
#include "formula_service_test.moc"
