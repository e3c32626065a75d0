#include "l10n/app_translator.h"

#include "l10n/app_locale_controller.h"

QString AppTranslator::translate(const char *, const char *sourceText, const char *, int) const
{
    if (!sourceText)
        return {};
    // An empty answer lets Qt's own translators handle their texts.
    return AppLocaleController::instance().lookup(QString::fromUtf8(sourceText));
}
