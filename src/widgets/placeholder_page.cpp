/*
 * Builds a page with no margins: the shared app bar with the given title on top, then a centred
 * bold heading and a wrapped line of text. The stretches before and after them split the spare
 * height one part above and two parts below, so the text sits above the middle.
 */
#include "widgets/placeholder_page.h"

#include "l10n/ui/app_text.h"
#include "widgets/app_bar.h"

#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &englishTitle, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AppBar(englishTitle, false, this));
    layout->addStretch(1);
    // The object names let tests and style sheets find each label. Both labels centre their text,
    // but only the longer one wraps.
    auto *heading = new AppText(QStringLiteral("Not available yet"), this);
    heading->setObjectName(QStringLiteral("placeholderHeading"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: #3F51B5;"));
    auto *text = new AppText(QStringLiteral("This part of Boothmark is not available in this version yet."), this);
    text->setObjectName(QStringLiteral("placeholderText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addStretch(2);
}
