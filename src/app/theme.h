#pragma once

#include <QColor>
#include <QIcon>
#include <QStringList>

class QApplication;

// The application's look, in one place: indigo primary colour, white pages,
// indigo app bars with white text, and the font fallback list.
class Theme
{
public:
    static inline const QColor primary = QColor(0x3F, 0x51, 0xB5);     // indigo 500
    static inline const QColor primaryDark = QColor(0x30, 0x3F, 0x9F); // indigo 700
    static inline const QColor primaryLight = QColor(0xC5, 0xCA, 0xE9); // indigo 100
    static inline const QColor amber = QColor(0xFF, 0xC1, 0x07);
    static inline const QColor page = Qt::white;

    static void apply(QApplication &app);
    // Font families tried, in order, for characters the main font lacks.
    static void setFontFallbacks(const QStringList &families);
    // The same icon drawn in white (for indigo bars).
    static QIcon whiteIcon(const QIcon &icon, int size = 24);
    static QString styleSheet();
};
