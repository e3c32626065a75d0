/*
 * Shows the translation of a stored English text, redone on construction, on setEnglish() and on
 * every LanguageChange event.
 */
#include "l10n/ui/app_text.h"

#include "l10n/app_locale_controller.h"

#include <QEvent>

AppText::AppText(const QString &english, QWidget *parent)
    : QLabel(parent)
    , _english(english)
{
    retranslate();
}

void AppText::setEnglish(const QString &english)
{
    _english = english;
    retranslate();
}

void AppText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QLabel::changeEvent(event);
}

void AppText::retranslate()
{
    setText(::tr(_english));
}
