/*
 * Shows the registration form. It has email and password fields, an optional organisation name
 * with a Check button, a box telling whether the organisation will be joined or created, and a
 * Register button. Checking asks ApiService whether the name exists and stores _orgChecked,
 * _orgExists and _orgQuestion. _updateOrgBox and retranslate turn those flags into the box's tint,
 * caption, visible fields and placeholders. Editing the name clears the check. Registering
 * validates the fields, checks an unchecked name first and sends the data; on success it replaces
 * this screen with verification for the lowered email.
 */
#include "screens/create_account_screen.h"

#include "app/navigator.h"
#include "app/theme.h"
#include "l10n/app_locale_controller.h"
#include "l10n/ui/app_text.h"
#include "screens/verification_screen.h"
#include "services/api_service.h"
#include "widgets/app_bar.h"
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Tint for creating a new organisation; joining an existing one uses Theme::primary.
const QColor kGreen(0x2E, 0x7D, 0x32);

AppText *heading(const QString &english, QWidget *parent)
{
    auto *label = new AppText(english, parent);
    QFont f = label->font();
    // Scales the inherited size by 1.15, so 10 pt becomes 11.5 pt.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    f.setBold(true);
    label->setFont(f);
    return label;
}

QLineEdit *field(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    // 38 px matches the Check button's minimum height, so the organisation row lines up.
    edit->setMinimumHeight(38);
    return edit;
}
} // namespace

CreateAccountScreen::CreateAccountScreen(QWidget *parent)
    : Screen(parent)
{
    setObjectName(QStringLiteral("createAccountScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("Create Account"), true, this);
    // Back pops only this screen, and does nothing while no navigator is attached.
    connect(bar, &AppBar::backRequested, this, [this] {
        if (Navigator *nav = navigator())
            nav->popScreen(this);
    });
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll, 1);
    // The widget has no parent until setWidget, which hands its ownership to the scroll area.
    auto *content = new QWidget;
    content->setStyleSheet(QStringLiteral("QLineEdit { padding: 6px 8px; }"));
    scroll->setWidget(content);
    auto *column = new QWidget(content);
    // The column is capped at 560 px. The side stretches centre it, and the 10-to-1 factor gives
    // it nearly all the width in narrow windows.
    column->setMaximumWidth(560);
    auto *hbox = new QHBoxLayout(content);
    hbox->setContentsMargins(20, 20, 20, 20);
    hbox->addStretch(1);
    hbox->addWidget(column, 10);
    hbox->addStretch(1);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    v->addWidget(heading(QStringLiteral("Credentials"), column));
    _emailField = field(QStringLiteral("emailField"), column);
    _emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    v->addWidget(_emailField);
    _passwordField = field(QStringLiteral("passwordField"), column);
    _passwordField->setEchoMode(QLineEdit::Password);
    v->addWidget(_passwordField);

    v->addSpacing(12);
    v->addWidget(heading(QStringLiteral("Organization (Optional)"), column));
    auto *orgRow = new QHBoxLayout;
    orgRow->setSpacing(8);
    _orgField = field(QStringLiteral("orgField"), column);
    orgRow->addWidget(_orgField, 1);
    _checkButton = new QPushButton(column);
    _checkButton->setObjectName(QStringLiteral("checkOrgButton"));
    _checkButton->setMinimumSize(88, 38);
    // The small progress indicator shown inside the button while checking.
    _checkProgress = new QProgressBar(_checkButton);
    _checkProgress->setObjectName(QStringLiteral("checkOrgProgress"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator.
    _checkProgress->setRange(0, 0);
    _checkProgress->setTextVisible(false);
    _checkProgress->setFixedSize(40, 4);
    // The layout inside the button centres the bar over the emptied button text.
    auto *checkLayout = new QHBoxLayout(_checkButton);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->addWidget(_checkProgress, 0, Qt::AlignCenter);
    // Hidden until _setCheckingOrg(true) shows it.
    _checkProgress->hide();
    connect(_checkButton, &QPushButton::clicked, this, [this] { _checkOrg(); });
    orgRow->addWidget(_checkButton);
    v->addLayout(orgRow);

    _orgBox = new QFrame(column);
    _orgBox->setObjectName(QStringLiteral("orgBox"));
    auto *box = new QVBoxLayout(_orgBox);
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(10);
    _orgModeLabel = new AppText(QString(), _orgBox);
    _orgModeLabel->setObjectName(QStringLiteral("orgModeLabel"));
    QFont bold = _orgModeLabel->font();
    bold.setBold(true);
    _orgModeLabel->setFont(bold);
    box->addWidget(_orgModeLabel);
    _orgQuestionLabel = new QLabel(_orgBox);
    _orgQuestionLabel->setObjectName(QStringLiteral("orgQuestionLabel"));
    _orgQuestionLabel->setWordWrap(true);
    box->addWidget(_orgQuestionLabel);
    _questionField = field(QStringLiteral("questionField"), _orgBox);
    box->addWidget(_questionField);
    _answerField = field(QStringLiteral("answerField"), _orgBox);
    box->addWidget(_answerField);
    v->addWidget(_orgBox);

    v->addSpacing(12);
    _registerButton = new QPushButton(column);
    _registerButton->setObjectName(QStringLiteral("registerButton"));
    _registerButton->setProperty("primary", true);
    _registerButton->setMinimumHeight(48);
    _registerButton->setCursor(Qt::PointingHandCursor);
    connect(_registerButton, &QPushButton::clicked, this, [this] { _register(); });
    v->addWidget(_registerButton);
    v->addStretch(1);

    // textEdited fires only on user input and clears the check. textChanged also fires on
    // programmatic changes and only refreshes the box.
    connect(_orgField, &QLineEdit::textEdited, this, &CreateAccountScreen::_onOrgEdited);
    connect(_orgField, &QLineEdit::textChanged, this, &CreateAccountScreen::_updateOrgBox);
    // Enter anywhere in the form registers.
    for (QLineEdit *edit : {_emailField, _passwordField, _orgField, _questionField, _answerField})
        connect(edit, &QLineEdit::returnPressed, this, [this] { _register(); });

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // The shortcut fires only while focus is inside this screen, so other screens keep their own
    // Escape.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Escape emits backRequested, so it behaves exactly like the back button.
    connect(escape, &QShortcut::activated, bar, &AppBar::backRequested);

    // Focusing the screen puts the cursor in the email field.
    setFocusProxy(_emailField);
    retranslate();
    // Fills all texts, then hides the box because nothing has been checked yet.
    _updateOrgBox();
}

void CreateAccountScreen::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    Screen::changeEvent(event);
}

void CreateAccountScreen::retranslate()
{
    _emailField->setPlaceholderText(::tr(QStringLiteral("Email")));
    _passwordField->setPlaceholderText(::tr(QStringLiteral("Password")));
    _orgField->setPlaceholderText(::tr(QStringLiteral("Organization Name")));
    // The label is cleared while a check runs, so only the busy bar shows.
    _checkButton->setText(_isCheckingOrg ? QString() : ::tr(QStringLiteral("Check")));
    _questionField->setPlaceholderText(::tr(QStringLiteral("Create Security Question")));
    // Joining asks for the answer to the existing question; creating asks for a new answer.
    _answerField->setPlaceholderText(_orgExists ? ::tr(QStringLiteral("Answer"))
                                                : ::tr(QStringLiteral("Set Security Answer")));
    _orgQuestionLabel->setText(::tr(QStringLiteral("Security Question: ") + _orgQuestion));
    _registerButton->setText(::tr(QStringLiteral("REGISTER")));
}

void CreateAccountScreen::_onOrgEdited()
{
    // Any edit means the name must be checked again.
    _orgChecked = false;
    _updateOrgBox();
}

void CreateAccountScreen::_updateOrgBox()
{
    // Shown only after a check and while the name has text. A name made only of spaces hides the
    // box.
    const bool shown = _orgChecked && !_orgField->text().trimmed().isEmpty();
    _orgBox->setVisible(shown);
    if (!shown)
        return;
    const QColor tint = _orgExists ? Theme::primary : kGreen;
    // Alphas of 26 and 90 out of 255 give a faint fill and a stronger border in the same tint.
    _orgBox->setStyleSheet(QStringLiteral("QFrame#orgBox { background: rgba(%1, %2, %3, 26);"
                                          " border: 1px solid rgba(%1, %2, %3, 90); border-radius: 6px; }")
                               .arg(tint.red())
                               .arg(tint.green())
                               .arg(tint.blue()));
    _orgModeLabel->setEnglish(_orgExists ? QStringLiteral("Join Existing Organization")
                                         : QStringLiteral("Create New Organization"));
    _orgModeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
    // Joining shows the server's question; creating shows the field for typing a new one.
    _orgQuestionLabel->setVisible(_orgExists);
    _questionField->setVisible(!_orgExists);
    // Placeholders depend on _orgExists, so they are refreshed here.
    retranslate();
}

void CreateAccountScreen::_setCheckingOrg(bool checking)
{
    _isCheckingOrg = checking;
    _checkButton->setEnabled(!checking);
    _checkProgress->setVisible(checking);
    retranslate();
}

void CreateAccountScreen::_setRegistering(bool registering)
{
    _isRegistering = registering;
    // This only disables the button. Enter in a field still calls _register, and the
    // _registerRunning flag stops a second run.
    _registerButton->setEnabled(!registering);
}

QCoro::Task<void> CreateAccountScreen::_checkOrg()
{
    const QString name = _orgField->text().trimmed();
    // An empty name or a check already running returns at once, so repeated clicks send a single
    // request.
    if (name.isEmpty() || _isCheckingOrg)
        co_return;
    // The QPointer notices the screen being destroyed during the await. The task stops when
    // mounted(self) reports false, before any member is touched.
    QPointer<CreateAccountScreen> self(this);
    _setCheckingOrg(true);
    const QVariantMap result = co_await ApiService::checkOrganization(name);
    if (!mounted(self))
        co_return;
    _orgChecked = true;
    // Only a real boolean true counts. A string "true", a number 1, a missing key or a failed
    // reply all give false.
    _orgExists = result.value(QStringLiteral("exists")).toBool() == true
                 && result.value(QStringLiteral("exists")).typeId() == QMetaType::Bool;
    if (_orgExists) {
        const QVariant question = result.value(QStringLiteral("question"));
        // A missing or null question falls back to generic text. When the organisation is new,
        // _orgQuestion keeps its old value but is not shown.
        _orgQuestion = question.isValid() && !question.isNull() ? question.toString()
                                                                : QStringLiteral("Security Question");
    }
    _setCheckingOrg(false);
    _updateOrgBox();
}

QCoro::Task<void> CreateAccountScreen::_register()
{
    // One registration at a time, also while its organisation check runs.
    if (_registerRunning)
        co_return;
    if (_emailField->text().isEmpty() || _passwordField->text().isEmpty()) {
        SnackBar::show(this, ::tr(QStringLiteral("Email and Password Required")));
        co_return;
    }
    QPointer<CreateAccountScreen> self(this);
    _registerRunning = true;
    // The destructor runs on every exit path of the coroutine. It clears the flag only if the
    // screen still exists, so no early return leaves registration blocked.
    struct Release {
        QPointer<CreateAccountScreen> screen;
        ~Release()
        {
            if (screen)
                screen->_registerRunning = false;
        }
    } release{self};

    const bool hasOrg = !_orgField->text().trimmed().isEmpty();
    // An unchecked name is checked first, so the choice between joining and creating is known
    // before anything is sent.
    if (hasOrg && !_orgChecked) {
        co_await _checkOrg();
        if (!mounted(self))
            co_return;
    }
    if (hasOrg && _orgExists && _answerField->text().isEmpty()) {
        SnackBar::show(this, ::tr(QStringLiteral("Security Answer Required")));
        co_return;
    }

    _setRegistering(true);
    const QString email = _emailField->text().trimmed().toLower();
    const QString orgName = _orgField->text().trimmed();
    const QString password = _passwordField->text().trimmed();
    const QString answer = _answerField->text().trimmed();
    // Joining sends no question; a new organisation sends the one typed.
    const QString question = hasOrg && _orgExists ? QString() : _questionField->text();
    const QVariantMap result = co_await ApiService::registerUser(email, orgName, password, answer, question);
    if (!mounted(self))
        co_return;
    // Only the status "success" counts. Any other reply, including one without a status, shows its
    // message field, which may be empty.
    if (result.value(QStringLiteral("status")).toString() == QLatin1String("success")) {
        SnackBar::show(this, ::tr(QStringLiteral("Account created! Please verify your email.")),
                       SnackBar::Kind::Success);
        if (Navigator *nav = navigator())
            nav->replace(new VerificationScreen(email));
    } else {
        SnackBar::show(this, ::tr(QStringLiteral("Error: ") + result.value(QStringLiteral("message")).toString()),
                       SnackBar::Kind::Error);
    }
    if (mounted(self))
        _setRegistering(false);
}
