/*
 * Applies the application's look. apply() switches to the Fusion style, sets palette roles from
 * the Theme colours, then installs the style sheet that styleSheet() builds. The sheet targets
 * widgets by object name (appBar, navBar, navRail) and by dynamic properties set to true (primary,
 * navItem, badge), so a widget opts in by carrying that name or property. Font fallbacks and white
 * icons are separate helpers that do not depend on apply().
 */
#include "app/theme.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>

void Theme::apply(QApplication &app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p = app.palette();
    p.setColor(QPalette::Window, page);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Button, QColor(0xF5, 0xF5, 0xF5));
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::WindowText, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::Text, QColor(0x21, 0x21, 0x21));
    app.setPalette(p);
    app.setStyleSheet(styleSheet());
}

QString Theme::styleSheet()
{
    // The arg() call below fills %1 to %4 in order: primary, primaryLight for disabled primary
    // buttons, amber for the focus border, and the background of the checked nav item.
    return QStringLiteral(
               "QWidget#appBar { background: %1; }"
               "QWidget#appBar QLabel { color: white; font-size: 18px; font-weight: 500; }"
               "QWidget#appBar QToolButton { color: white; border: none; padding: 6px; }"
               "QPushButton[primary=\"true\"] { background: %1; color: white; border: none; border-radius: 4px;"
               " padding: 10px 16px; font-weight: bold; }"
               "QPushButton[primary=\"true\"]:disabled { background: %2; }"
               "QPushButton[primary=\"true\"]:focus { border: 2px solid %3; }"
               "QWidget#navBar { background: white; border-top: 1px solid #E0E0E0; }"
               "QWidget#navRail { background: white; }"
               "QToolButton[navItem=\"true\"] { border: none; padding: 6px; color: #616161; border-radius: 16px; }"
               "QToolButton[navItem=\"true\"]:checked { color: %1; background: %4; font-weight: bold; }"
               "QToolButton[navItem=\"true\"]:focus { border: 1px solid %1; }"
               "QLabel[badge=\"true\"] { background: #D32F2F; color: white; border-radius: 8px; padding: 0 4px;"
               " font-size: 10px; font-weight: bold; min-width: 8px; }")
        .arg(primary.name(), primaryLight.name(), amber.name(), QColor(0xE8, 0xEA, 0xF6).name());
}

void Theme::setFontFallbacks(const QStringList &families)
{
    const QString base = QApplication::font().family();
    // Substitutions for the base family are cleared first, so a second call replaces the fallback
    // list instead of adding to it, and an empty list leaves no fallbacks.
    QFont::removeSubstitutions(base);
    if (!families.isEmpty())
        QFont::insertSubstitutions(base, families);
}

QIcon Theme::whiteIcon(const QIcon &icon, int size)
{
    QPixmap pm = icon.pixmap(size, size);
    QPainter painter(&pm);
    // SourceIn keeps the pixmap's alpha and takes the colour from the fill, so every opaque pixel
    // turns white and transparent pixels stay clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pm.rect(), Qt::white);
    painter.end();
    return QIcon(pm);
}
