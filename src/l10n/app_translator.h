#pragma once

#include <QTranslator>

// Bridges Qt's translation machinery to the locale controller, so that
// QObject::tr() and QCoreApplication::translate() find our tables too, and
// installing it again after a language change makes every widget receive
// QEvent::LanguageChange.
class AppTranslator : public QTranslator
{
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};
