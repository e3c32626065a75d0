#pragma once

#include "services/formula_service.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

class PreferenceStore;

// How each screen and export feeds the landed-price formula. Every function
// here is pure: the screens hand in what they show or store and get back the
// figures they display, so the rules are testable without a window.

// The buyer's pricing settings (preference store) with their defaults.
struct PricingSettings {
    QString calcType = Pricing::kLogicDdpEstimate; // "calc_type"
    double defaultMarkup = 30.0;                   // "default_markup"
    double lclRateRmb = 18.0;                      // "lcl_rate_rmb", older "lumo_lcl_rate"
    double fclRateUsd = 60.0;                      // "fcl_rate_usd", older "lumo_fcl_rate"
    double fclTariffPct = 30.0;                    // "fcl_tariff_pct", older "lumo_fcl_tariff"
    bool showAllEstimates = false;                 // "show_all_estimates"
    QString defaultCurrency = Pricing::kCurrencyUsd;     // "default_currency"
    QString defaultPriceMethod = Pricing::kMethodFob;    // "default_price_method"

    static PricingSettings load(PreferenceStore &prefs);
};

// ---- shared readers of stored product fields --------------------------------

namespace PricingInputs {
// A stored value read as a plain decimal number (not locale-aware): a number
// as it is, a text such as "12.5" parsed; anything else is absent.
std::optional<double> plainDouble(const QVariant &value);
// A stored value read as a whole number: integers, and decimals that are
// whole ("12", 12.0, "12.0"); anything else is absent.
std::optional<qint64> plainInt(const QVariant &value);
// The stored text, or `fallback` when the field is missing or null.
QString textOr(const QVariantMap &product, const QString &key, const QString &fallback);
// The price of a product in US dollars: yuan prices divided by the rate,
// every other currency taken as dollars.
double toUsd(double price, const QString &currency, double cnyRate);
} // namespace PricingInputs

// ---- capture form ----------------------------------------------------------

// The form's fields as typed, and its selections.
struct EntryFormInputs {
    QString price;
    QString cbm;
    QString grossWeight;
    QString length;
    QString width;
    QString height;
    QString casePack;
    QString lclRate;
    QString fclRate;
    QString tariff;
    QString currency = Pricing::kCurrencyUsd;
    QString priceMethod = Pricing::kMethodFob;
    QString shippingLogic = Pricing::kLogicDdpEstimate;
    double markup = 30.0;
    bool showAllEstimates = false;
    double cnyRate = 7.25;
};

// The form's figures, each with exactly two decimals. The three comparisons
// are computed only when all estimates are shown; otherwise they are absent
// and the form keeps what it showed before.
struct EntryFormFigures {
    QString main;
    std::optional<QString> lcl;
    std::optional<QString> fcl;
    std::optional<QString> markupOnly;
};

EntryFormFigures computeEntryFigures(const EntryFormInputs &in);

// The formula inputs of the form's fields (empty or unreadable fields take
// their defaults: price 0, volume/weight/dimensions 0, case pack 1, rates
// 18/60/30), with the form's own shipping logic.
FormulaInputs entryFormulaInputs(const EntryFormInputs &in);

// The carton volume in cubic metres from length, width and height in
// centimetres, with exactly four decimals; absent unless all three read as
// numbers greater than 0.
std::optional<QString> cbmFromDimensions(const QString &length, const QString &width, const QString &height);

// The markup stepper: old + delta, kept within 0..100.
double clampMarkup(double oldMarkup, double delta);
// The stepper's label: the whole-number part and "%" (12.5 shows "12%").
QString markupLabel(double markup);

// ---- stored products -------------------------------------------------------

// The gallery's estimate of a stored product, two decimals; empty for a
// product priced "DDP" (the gallery shows its "DDP" label instead). Fields
// missing from the record take the gallery's settings.
QString galleryEstimate(const QVariantMap &product, const PricingSettings &settings, double cnyRate);
FormulaInputs galleryFormulaInputs(const QVariantMap &product, const PricingSettings &settings, double cnyRate);

// The product view's estimate (full precision). The dimensions are not used
// (passed as 0), so loose cargo is charged by gross weight alone. For a "DDP"
// product this is its price in US dollars.
double productViewEstimate(const QVariantMap &product, double cnyRate);
FormulaInputs productViewFormulaInputs(const QVariantMap &product, double cnyRate);

// The PDF catalogue's estimate, from the product's own stored rates.
double pdfEstimate(const QVariantMap &product, double cnyRate);
FormulaInputs pdfFormulaInputs(const QVariantMap &product, double cnyRate);

// The workbook's two estimates, from the saved pricing settings rather than
// the product's own rates.
struct ExcelEstimates {
    double lcl = 0;
    double fcl = 0;
};
ExcelEstimates excelEstimates(const QVariantMap &product, const PricingSettings &settings, double cnyRate);
FormulaInputs excelFormulaInputs(const QVariantMap &product, const PricingSettings &settings, double cnyRate,
                                 const QString &shippingLogic);
