#include "screens/login_screen.h"

#include "services/session_manager.h"
#include "widgets/placeholder_page.h"

#include <QVBoxLayout>

LoginScreen::LoginScreen(QWidget *parent)
    : Screen(parent)
{
    setObjectName(QStringLiteral("loginScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlaceholderPage(QStringLiteral("Boothmark"), this));
    // Opening the sign-in screen always signs out fully.
    SessionManager::instance().clearSession();
}
