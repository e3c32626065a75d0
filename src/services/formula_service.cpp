/*
 * Computes the estimated landed unit price in US dollars from supplier price, freight model,
 * tariff and markup. The named-struct overload only forwards its fields to the positional one, and
 * format2 renders any result with two decimals.
 */
#include "services/formula_service.h"

#include <algorithm>

double FormulaService::calculate(qint64 casePack, const QString &priceMethod, const QString &shippingLogic,
                                 double cbm, double cnyRate, double tariffPct, double fclRateUsd,
                                 double priceUsd, double grossWeightKg, double heightCm, double lengthCm,
                                 double widthCm, double lclRateRmb, double markupPct)
{
    // A DDP price already includes freight and duties, so it skips the markup too.
    if (priceMethod == Pricing::kMethodDdp)
        return priceUsd;

    // Guards the per-unit divisions; a case pack of 0 or less counts as one unit.
    const double units = casePack >= 1 ? static_cast<double>(casePack) : 1.0;
    double price = priceUsd;
    double freightPerUnit = 0;

    if (shippingLogic == Pricing::kLogicLcl) {
        // Example: 60 × 40 × 50 cm gives 120000 / 6000 = 20 kg; with 15 kg gross, 20 kg is
        // charged; at 10 yuan/kg and a rate of 8, 25 dollars per case, 2.5 per unit for a pack of
        // 10.
        const double volumetricKg = lengthCm * widthCm * heightCm / 6000.0;
        const double chargeableKg = std::max(grossWeightKg, volumetricKg);
        freightPerUnit = chargeableKg * lclRateRmb / cnyRate / units;
    } else if (shippingLogic == Pricing::kLogicFcl) {
        // Only container shipping applies the tariff. Any other logic, such as DDP Estimate or
        // Custom Formula, adds no freight and no tariff.
        freightPerUnit = cbm * fclRateUsd / units;
        price = price * (1.0 + tariffPct / 100.0);
    }
    // Example: price 4, freight 2.5 and 20% markup give 6.5 × 1.2 = 7.8.
    return (price + freightPerUnit) * (1.0 + markupPct / 100.0);
}

double FormulaService::calculate(const FormulaInputs &in)
{
    return calculate(in.casePack, in.priceMethod, in.shippingLogic, in.cbm, in.cnyRate, in.tariffPct,
                     in.fclRateUsd, in.priceUsd, in.grossWeightKg, in.heightCm, in.lengthCm, in.widthCm,
                     in.lclRateRmb, in.markupPct);
}

QString FormulaService::format2(double value)
{
    // Fixed notation, so 7.8 becomes "7.80".
    return QString::number(value, 'f', 2);
}
