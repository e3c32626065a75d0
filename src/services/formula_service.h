#pragma once

#include <QString>

// Names of the price terms and freight models the landed-price formula knows.
namespace Pricing {
inline const QString kMethodDdp = QStringLiteral("DDP");
inline const QString kMethodFob = QStringLiteral("FOB");
inline const QString kMethodExw = QStringLiteral("EXW");

inline const QString kLogicDdpEstimate = QStringLiteral("DDP Estimate");
inline const QString kLogicLcl = QStringLiteral("Standard LCL (Loose Cargo)");
inline const QString kLogicFcl = QStringLiteral("Standard FCL (Container)");
inline const QString kLogicCustom = QStringLiteral("Custom Formula");

inline const QString kCurrencyUsd = QStringLiteral("USD");
inline const QString kCurrencyCny = QStringLiteral("CNY");
} // namespace Pricing

// Everything the formula reads, by name. Prices and rates are already in the
// units the formula expects (unit price in US dollars, loose-cargo rate in
// yuan per kilogram, container rate in dollars per cubic metre).
struct FormulaInputs {
    qint64 casePack = 1;
    QString priceMethod;
    QString shippingLogic;
    double cbm = 0;
    double cnyRate = 7.25;
    double tariffPct = 0;
    double fclRateUsd = 0;
    double priceUsd = 0;
    double grossWeightKg = 0;
    double heightCm = 0;
    double lengthCm = 0;
    double widthCm = 0;
    double lclRateRmb = 0;
    double markupPct = 0;
};

// The estimated landed ("DDP") unit price in US dollars.
class FormulaService
{
public:
    // A DDP price is returned as it is. Otherwise freight per unit is added
    // (loose cargo by chargeable weight, container by volume, where only the
    // container adds the tariff on the unit price) and the markup is applied
    // to price, tariff and freight together. Case packs below 1 count as 1.
    static double calculate(qint64 casePack, const QString &priceMethod, const QString &shippingLogic,
                            double cbm, double cnyRate, double tariffPct, double fclRateUsd,
                            double priceUsd, double grossWeightKg, double heightCm, double lengthCm,
                            double widthCm, double lclRateRmb, double markupPct);
    static double calculate(const FormulaInputs &in);

    // The figure as the screens and exports show it: exactly two decimals.
    static QString format2(double value);
};
