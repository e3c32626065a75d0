/*
 * Turns product data into FormulaInputs for FormulaService::calculate. Stored records are read
 * with plainDouble and plainInt, which accept real numbers and strict dot-decimal text but never
 * locale forms, while the capture form's typed texts go through parseUserDouble and parseUserInt.
 * Each screen or export fills missing fields from its own source: the gallery from
 * PricingSettings, the product view and the PDF from the fixed defaults below, and the workbook
 * from the settings alone, whatever the product stores. All of them share the currency conversion
 * of toUsd().
 */
#include "services/pricing_inputs.h"

#include "platform/preference_store.h"
#include "utils/number_input.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {
// Fixed fallbacks for when neither the record nor the form gives a rate; they equal
// PricingSettings' member defaults.
constexpr double kDefaultLclRate = 18.0;
constexpr double kDefaultFclRate = 60.0;
constexpr double kDefaultTariff = 30.0;
constexpr double kDefaultMarkup = 30.0;

double rateSetting(PreferenceStore &prefs, const QString &key, const QString &olderKey, double fallback)
{
    // The current key wins, and the older key is read only when the current one is absent, so a
    // value saved under both keeps the newer one.
    if (const auto v = prefs.getDouble(key))
        return *v;
    if (const auto v = prefs.getDouble(olderKey))
        return *v;
    return fallback;
}

bool isNumeric(const QVariant &v)
{
    // Only these types count as numbers, so a Bool is never read as 1 or 0 and falls through to
    // absent in the readers.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isIntegral(const QVariant &v)
{
    // Float and Double are left out so that plainInt sends them through wholeDouble, which rejects
    // 12.5.
    return isNumeric(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

std::optional<double> decimalText(const QString &raw)
{
    // Accepts "12", "12.", ".5" and "-1e3"; rejects "1,5", "12 kg", "0x1F", "inf" and "nan", so
    // the C-locale parse below never meets grouping or words.
    static const QRegularExpression re(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString s = raw.trimmed();
    if (!re.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double d = QLocale::c().toDouble(s, &ok);
    // "1e400" matches the pattern but overflows a double; the ok flag or the isfinite check turns
    // it into absent.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<qint64> wholeDouble(double d)
{
    // 2^63, exact in a double: the range [-2^63, 2^63) is what qint64 holds, so -2^63 is accepted
    // and 2^63 itself is rejected.
    constexpr double limit = 9223372036854775808.0;
    // d != trunc(d) rejects fractions: 12.0 passes, 12.5 gives absent.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -limit || d >= limit)
        return std::nullopt;
    return static_cast<qint64>(d);
}

double field(const QVariantMap &p, const QString &key, double fallback)
{
    // Anything plainDouble cannot read, such as a Bool or "1,5", takes the fallback.
    return PricingInputs::plainDouble(p.value(key)).value_or(fallback);
}

qint64 casePackOf(const QVariantMap &p)
{
    // A missing, fractional or unreadable case pack counts as 1, while "12.0" gives 12.
    return PricingInputs::plainInt(p.value(QStringLiteral("case_pack"))).value_or(1);
}
} // namespace

PricingSettings PricingSettings::load(PreferenceStore &prefs)
{
    PricingSettings s;
    // Every setting passes the member default as its fallback, so an empty store gives the
    // defaults declared in the struct.
    s.calcType = prefs.stringOr(QStringLiteral("calc_type"), s.calcType);
    s.defaultMarkup = prefs.doubleOr(QStringLiteral("default_markup"), s.defaultMarkup);
    s.lclRateRmb = rateSetting(prefs, QStringLiteral("lcl_rate_rmb"), QStringLiteral("lumo_lcl_rate"), s.lclRateRmb);
    s.fclRateUsd = rateSetting(prefs, QStringLiteral("fcl_rate_usd"), QStringLiteral("lumo_fcl_rate"), s.fclRateUsd);
    s.fclTariffPct =
        rateSetting(prefs, QStringLiteral("fcl_tariff_pct"), QStringLiteral("lumo_fcl_tariff"), s.fclTariffPct);
    s.showAllEstimates = prefs.boolOr(QStringLiteral("show_all_estimates"), s.showAllEstimates);
    s.defaultCurrency = prefs.stringOr(QStringLiteral("default_currency"), s.defaultCurrency);
    s.defaultPriceMethod = prefs.stringOr(QStringLiteral("default_price_method"), s.defaultPriceMethod);
    return s;
}

// ---- stored fields -----------------------------------------------------------

namespace PricingInputs {

std::optional<double> plainDouble(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    // A stored infinity or NaN reads as absent, just as unreadable text does.
    if (isNumeric(value)) {
        const double d = value.toDouble();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    // A QByteArray is turned into text through toString() and then parsed like a string.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return decimalText(value.toString());
    return std::nullopt;
}

std::optional<qint64> plainInt(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    if (isIntegral(value))
        return value.toLongLong();
    // Reached only for Double and Float: 12.0 gives 12.
    if (isNumeric(value))
        return wholeDouble(value.toDouble());
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QString s = value.toString().trimmed();
        // Digits only, with an optional sign; "12.0" and "1e3" fail here and are tried as decimals
        // below.
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        if (integer.match(s).hasMatch()) {
            bool ok = false;
            const qint64 v = s.toLongLong(&ok);
            // ok is false when the digits overflow qint64, for example "99999999999999999999".
            return ok ? std::optional<qint64>(v) : std::nullopt;
        }
        // "12.0" from a server or an older export is twelve, not unreadable.
        if (const auto d = decimalText(s))
            return wholeDouble(*d);
    }
    // Other types, such as Bool or lists, are absent.
    return std::nullopt;
}

QString textOr(const QVariantMap &product, const QString &key, const QString &fallback)
{
    const QVariant v = product.value(key);
    // As in the media helpers, only a missing or null value takes the fallback; an empty string is
    // returned as it is.
    if (!v.isValid() || v.isNull())
        return fallback;
    return v.toString();
}

double toUsd(double price, const QString &currency, double cnyRate)
{
    // Only an exact match with kCurrencyCny is converted: 72.5 at a rate of 7.25 gives 10.0.
    return currency == Pricing::kCurrencyCny ? price / cnyRate : price;
}

} // namespace PricingInputs

using namespace PricingInputs;

// ---- capture form --------------------------------------------------------------

FormulaInputs entryFormulaInputs(const EntryFormInputs &in)
{
    FormulaInputs f;
    // An empty or unreadable price counts as 0 and is converted with the form's own yuan rate.
    f.priceUsd = toUsd(parseUserDouble(in.price).value_or(0.0), in.currency, in.cnyRate);
    f.cbm = parseUserDouble(in.cbm).value_or(0.0);
    f.grossWeightKg = parseUserDouble(in.grossWeight).value_or(0.0);
    f.lengthCm = parseUserDouble(in.length).value_or(0.0);
    f.widthCm = parseUserDouble(in.width).value_or(0.0);
    f.heightCm = parseUserDouble(in.height).value_or(0.0);
    // A case pack that parseUserInt cannot read counts as 1.
    f.casePack = parseUserInt(in.casePack).value_or(1);
    // Empty rate fields take the fixed defaults, not the buyer's saved settings.
    f.lclRateRmb = parseUserDouble(in.lclRate).value_or(kDefaultLclRate);
    f.fclRateUsd = parseUserDouble(in.fclRate).value_or(kDefaultFclRate);
    f.tariffPct = parseUserDouble(in.tariff).value_or(kDefaultTariff);
    f.cnyRate = in.cnyRate;
    f.priceMethod = in.priceMethod;
    f.shippingLogic = in.shippingLogic;
    // The markup comes from the stepper as a number and is used without parsing.
    f.markupPct = in.markup;
    return f;
}

EntryFormFigures computeEntryFigures(const EntryFormInputs &in)
{
    const FormulaInputs base = entryFormulaInputs(in);
    EntryFormFigures out;
    // The three comparisons are computed only on request: LCL and FCL run with markup 0, while
    // markupOnly keeps the form's markup under the DDP estimate logic.
    if (in.showAllEstimates) {
        FormulaInputs lcl = base;
        lcl.shippingLogic = Pricing::kLogicLcl;
        lcl.markupPct = 0;
        FormulaInputs fcl = base;
        fcl.shippingLogic = Pricing::kLogicFcl;
        fcl.markupPct = 0;
        FormulaInputs markupOnly = base;
        markupOnly.shippingLogic = Pricing::kLogicDdpEstimate;
        out.lcl = FormulaService::format2(FormulaService::calculate(lcl));
        out.fcl = FormulaService::format2(FormulaService::calculate(fcl));
        out.markupOnly = FormulaService::format2(FormulaService::calculate(markupOnly));
    }
    // The main figure always uses the form's own shipping logic and markup.
    out.main = FormulaService::format2(FormulaService::calculate(base));
    return out;
}

std::optional<QString> cbmFromDimensions(const QString &length, const QString &width, const QString &height)
{
    const auto l = parseUserDouble(length);
    const auto w = parseUserDouble(width);
    const auto h = parseUserDouble(height);
    // Written as !(x > 0) so that a NaN fails as well as zero and negatives.
    if (!l || !w || !h || !(*l > 0) || !(*w > 0) || !(*h > 0))
        return std::nullopt;
    // cm³ to m³: 50 × 40 × 30 = 60000 cm³, and 60000 / 1000000 gives "0.0600".
    return QString::number(*l * *w * *h / 1000000.0, 'f', 4);
}

double clampMarkup(double oldMarkup, double delta)
{
    // 95 + 10 gives 100, and 3 - 5 gives 0.
    return std::clamp(oldMarkup + delta, 0.0, 100.0);
}

QString markupLabel(double markup)
{
    // trunc rounds toward zero, so 12.9 shows "12%".
    return QString::number(static_cast<qint64>(std::trunc(markup))) + QLatin1Char('%');
}

// ---- stored products --------------------------------------------------------------

FormulaInputs galleryFormulaInputs(const QVariantMap &p, const PricingSettings &settings, double cnyRate)
{
    FormulaInputs f;
    const double price = field(p, QStringLiteral("price"), 0.0);
    // A record without price_method is treated as FOB.
    f.priceMethod = textOr(p, QStringLiteral("price_method"), Pricing::kMethodFob);
    const QString currency = textOr(p, QStringLiteral("currency"), Pricing::kCurrencyUsd);
    f.cbm = field(p, QStringLiteral("cbm"), 0.0);
    f.grossWeightKg = field(p, QStringLiteral("gw"), 0.0);
    f.lengthCm = field(p, QStringLiteral("l_dim"), 0.0);
    f.widthCm = field(p, QStringLiteral("w_dim"), 0.0);
    f.heightCm = field(p, QStringLiteral("h_dim"), 0.0);
    f.casePack = casePackOf(p);
    f.priceUsd = toUsd(price, currency, cnyRate);
    // The record's own rates win; only missing or unreadable ones take the settings.
    f.lclRateRmb = field(p, QStringLiteral("lcl_rate"), settings.lclRateRmb);
    f.fclRateUsd = field(p, QStringLiteral("fcl_rate"), settings.fclRateUsd);
    f.tariffPct = field(p, QStringLiteral("tariff_rate"), settings.fclTariffPct);
    f.markupPct = field(p, QStringLiteral("markup_rate"), settings.defaultMarkup);
    // A record without shipping_logic uses the settings' calc_type.
    f.shippingLogic = textOr(p, QStringLiteral("shipping_logic"), settings.calcType);
    f.cnyRate = cnyRate;
    return f;
}

QString galleryEstimate(const QVariantMap &product, const PricingSettings &settings, double cnyRate)
{
    // The method is read with FOB as its default, so a record without price_method still gets an
    // estimate.
    if (textOr(product, QStringLiteral("price_method"), Pricing::kMethodFob) == Pricing::kMethodDdp)
        return {};
    return FormulaService::format2(FormulaService::calculate(galleryFormulaInputs(product, settings, cnyRate)));
}

FormulaInputs productViewFormulaInputs(const QVariantMap &p, double cnyRate)
{
    FormulaInputs f;
    const QString currency = textOr(p, QStringLiteral("currency"), Pricing::kCurrencyUsd);
    f.priceUsd = toUsd(field(p, QStringLiteral("price"), 0.0), currency, cnyRate);
    // A missing logic becomes the text "Unknown" rather than a settings value.
    f.shippingLogic = textOr(p, QStringLiteral("shipping_logic"), QStringLiteral("Unknown"));
    f.priceMethod = textOr(p, QStringLiteral("price_method"), Pricing::kMethodFob);
    // No settings are passed here, so missing rates take the fixed defaults.
    f.markupPct = field(p, QStringLiteral("markup_rate"), kDefaultMarkup);
    f.cbm = field(p, QStringLiteral("cbm"), 0.0);
    f.grossWeightKg = field(p, QStringLiteral("gw"), 0.0);
    f.casePack = casePackOf(p);
    f.lclRateRmb = field(p, QStringLiteral("lcl_rate"), kDefaultLclRate);
    f.fclRateUsd = field(p, QStringLiteral("fcl_rate"), kDefaultFclRate);
    f.tariffPct = field(p, QStringLiteral("tariff_rate"), kDefaultTariff);
    // Zeroed even when the record stores l_dim, w_dim and h_dim.
    f.lengthCm = 0;
    f.widthCm = 0;
    f.heightCm = 0;
    f.cnyRate = cnyRate;
    return f;
}

double productViewEstimate(const QVariantMap &product, double cnyRate)
{
    return FormulaService::calculate(productViewFormulaInputs(product, cnyRate));
}

// What the exports read alike from a stored product: the method, the price
// in US dollars and the carton with its dimensions.
static FormulaInputs storedPriceAndCarton(const QVariantMap &p, double cnyRate)
{
    FormulaInputs f;
    f.priceMethod = textOr(p, QStringLiteral("price_method"), Pricing::kMethodFob);
    const QString currency = textOr(p, QStringLiteral("currency"), Pricing::kCurrencyUsd);
    f.priceUsd = toUsd(field(p, QStringLiteral("price"), 0.0), currency, cnyRate);
    f.casePack = casePackOf(p);
    f.cbm = field(p, QStringLiteral("cbm"), 0.0);
    f.grossWeightKg = field(p, QStringLiteral("gw"), 0.0);
    f.lengthCm = field(p, QStringLiteral("l_dim"), 0.0);
    f.widthCm = field(p, QStringLiteral("w_dim"), 0.0);
    f.heightCm = field(p, QStringLiteral("h_dim"), 0.0);
    f.cnyRate = cnyRate;
    return f;
}

FormulaInputs pdfFormulaInputs(const QVariantMap &p, double cnyRate)
{
    FormulaInputs f = storedPriceAndCarton(p, cnyRate);
    // A missing logic falls back to the DDP estimate, unlike the gallery, which uses the settings'
    // calc_type.
    f.shippingLogic = textOr(p, QStringLiteral("shipping_logic"), Pricing::kLogicDdpEstimate);
    // The record's own rates win over the fixed defaults.
    f.tariffPct = field(p, QStringLiteral("tariff_rate"), kDefaultTariff);
    f.fclRateUsd = field(p, QStringLiteral("fcl_rate"), kDefaultFclRate);
    f.lclRateRmb = field(p, QStringLiteral("lcl_rate"), kDefaultLclRate);
    f.markupPct = field(p, QStringLiteral("markup_rate"), kDefaultMarkup);
    f.cnyRate = cnyRate;
    return f;
}

double pdfEstimate(const QVariantMap &product, double cnyRate)
{
    return FormulaService::calculate(pdfFormulaInputs(product, cnyRate));
}

FormulaInputs excelFormulaInputs(const QVariantMap &p, const PricingSettings &settings, double cnyRate,
                                 const QString &shippingLogic)
{
    FormulaInputs f = storedPriceAndCarton(p, cnyRate);
    // The caller's logic replaces whatever shipping_logic the record holds.
    f.shippingLogic = shippingLogic;
    // All rates and the markup come from the settings, so the record's lcl_rate, fcl_rate,
    // tariff_rate and markup_rate are not read.
    f.lclRateRmb = settings.lclRateRmb;
    f.fclRateUsd = settings.fclRateUsd;
    f.tariffPct = settings.fclTariffPct;
    f.markupPct = settings.defaultMarkup;
    f.cnyRate = cnyRate;
    return f;
}

ExcelEstimates excelEstimates(const QVariantMap &product, const PricingSettings &settings, double cnyRate)
{
    ExcelEstimates e;
    // The inputs are rebuilt for each call, and only the shipping logic differs between the two.
    e.lcl = FormulaService::calculate(excelFormulaInputs(product, settings, cnyRate, Pricing::kLogicLcl));
    e.fcl = FormulaService::calculate(excelFormulaInputs(product, settings, cnyRate, Pricing::kLogicFcl));
    return e;
}
