#include "gui/authentication/login_page.h"

#include "auth/auth.h"
#include "cloud/cloud.h"
#include "cloud/database_path.h"
#include "error.h"
#include "gui/menu/menu_page.h"
#include "gui/tools/app_exit.h"
#include "gui/tools/connectivity_wrapper.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/icons.h"
#include "gui/tools/navigator.h"
#include "json/json_value.h"
#include "json/json_writer.h"
#include "settings/secure_store.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace znt::gui {

const QString LoginPage::kFailureMessage =
    QStringLiteral("L'e-mail ou le mot de passe que vous avez entré n'est pas correct.\n\nVeuillez réessayer s'il vous plait.");

namespace {

double screenHeight() { return globals().screenHeight.value_or(800); }

QLabel* logoLabel(QWidget* parent, int side, bool framed)
{
    auto* logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("loginLogo"));
    logo->setAlignment(Qt::AlignCenter);
    logo->setFixedSize(side, side);
    if (framed)
        logo->setStyleSheet(QStringLiteral("QLabel { border: 1px solid #E0E0E0; border-radius: 12px; padding: 6px; }"));
    const QPixmap image = assetPixmap(QStringLiteral(":/assets/Logo/logo.png"));
    if (!image.isNull()) {
        const int inner = framed ? side - 14 : side;
        logo->setPixmap(image.scaled(inner, inner, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return logo;
}

// Writes the values into the preferences store; the sign-in does not wait for it.
QCoro::Task<void> storeValues(QList<QPair<QString, QString>> values)
{
    try {
        SecureStore& store = Cloud::instance().secureStore();
        for (const auto& [key, value] : values) {
            const bool written = co_await store.write(key, value);
            if (!written)
                printLine(QStringLiteral("ERROR : ") + QStringLiteral("Préférences : écriture de %1 refusée.").arg(key));
        }
    } catch (const std::exception& e) {
        printLine(QStringLiteral("ERROR : ") + errorText(e));
    }
}

QString jsonText(const QString& value) { return QString::fromStdString(json::toJson(json::str(value))); }

// The remembered value under `key`: JSON text that must decode to a text.
QCoro::Task<std::optional<QString>> readRemembered(SecureStore& store, QString key)
{
    const std::optional<QString> stored = co_await store.read(key);
    if (!stored)
        co_return std::nullopt;
    const boost::json::value v = json::parse(stored->toUtf8(), key);
    if (!v.is_string())
        co_return std::nullopt;
    co_return json::toQString(v.get_string());
}

} // namespace

std::optional<QString> LoginPage::obscureText(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return QString(text->size(), QChar(0x2022));
}

LoginPage::LoginPage(User user, std::shared_ptr<Auth> auth, bool autoLogin, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), auth_(std::move(auth)), autoLogin_(autoLogin)
{
    setObjectName(QStringLiteral("loginPage"));
    const int h = int(screenHeight());

    views_ = new QStackedWidget;
    views_->setAutoFillBackground(true);
    QPalette pal = views_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    views_->setPalette(pal);

    // Automatic mode while its attempt runs: the logo alone.
    autoView_ = new QWidget;
    auto* autoLayout = new QVBoxLayout(autoView_);
    autoLayout->addWidget(logoLabel(autoView_, std::max(48, int(0.3 * h)), false), 0, Qt::AlignCenter);
    views_->addWidget(autoView_);

    // The form.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    formView_ = new QWidget;
    formView_->setObjectName(QStringLiteral("loginForm"));
    auto* column = new QVBoxLayout(formView_);
    column->setAlignment(Qt::AlignHCenter);
    column->addSpacing(int(0.1 * h));
    column->addWidget(logoLabel(formView_, std::max(48, int(0.15 * h)), true), 0, Qt::AlignHCenter);
    column->addSpacing(int(0.1 * h));

    auto* card = new QFrame(formView_);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setStyleSheet(QStringLiteral("QFrame#loginCard { background: white; border: 1px solid #E0E0E0; border-radius: 12px; }"));
    card->setMinimumWidth(std::max(340, int(0.3 * globals().screenWidth.value_or(1000))));
    card->setMaximumWidth(520);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(24, 24, 24, 24);
    form->setSpacing(6);
    const QString fieldCss = QStringLiteral("QLineEdit { padding: 10px; border: 1px solid #BDBDBD; border-radius: 6px; font-size: 15px; }");
    const QString errorCss = QStringLiteral("color: #D32F2F; font-size: 12px;");
    const QString labelCss = QStringLiteral("color: #616161; font-size: 12px;");

    usernameLabel_ = new QLabel(card);
    usernameLabel_->setObjectName(QStringLiteral("usernameLabel"));
    usernameLabel_->setStyleSheet(labelCss);
    username_ = new QLineEdit(card);
    username_->setObjectName(QStringLiteral("usernameField"));
    username_->setPlaceholderText(QStringLiteral("Identifiant"));
    username_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    username_->setStyleSheet(fieldCss);
    username_->addAction(icon(IconName::Mail, QColor::fromRgba(colors::grey600)), QLineEdit::LeadingPosition);
    usernameError_ = new QLabel(QStringLiteral("Veuillez entrer votre identifiant"), card);
    usernameError_->setObjectName(QStringLiteral("usernameError"));
    usernameError_->setStyleSheet(errorCss);
    form->addWidget(usernameLabel_);
    form->addWidget(username_);
    form->addWidget(usernameError_);
    form->addSpacing(10);

    passwordLabel_ = new QLabel(card);
    passwordLabel_->setObjectName(QStringLiteral("passwordLabel"));
    passwordLabel_->setStyleSheet(labelCss);
    password_ = new QLineEdit(card);
    password_->setObjectName(QStringLiteral("passwordField"));
    password_->setPlaceholderText(QStringLiteral("Mot de passe"));
    password_->setStyleSheet(fieldCss);
    password_->addAction(icon(IconName::Key, QColor::fromRgba(colors::grey600)), QLineEdit::LeadingPosition);
    eye_ = password_->addAction(QIcon(), QLineEdit::TrailingPosition);
    eye_->setObjectName(QStringLiteral("togglePasswordVisibility"));
    connect(eye_, &QAction::triggered, this, [this] {
        passwordHidden_ = !passwordHidden_;
        refresh();
    });
    passwordError_ = new QLabel(QStringLiteral("Veuillez entrer votre mot de passe"), card);
    passwordError_->setObjectName(QStringLiteral("passwordError"));
    passwordError_->setStyleSheet(errorCss);
    form->addWidget(passwordLabel_);
    form->addWidget(password_);
    form->addWidget(passwordError_);
    form->addSpacing(16);

    button_ = new QPushButton(card);
    button_->setObjectName(QStringLiteral("loginButton"));
    button_->setCursor(Qt::PointingHandCursor);
    button_->setAutoDefault(false);
    button_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: 700; font-size: 16px;"
                                          " border: none; border-radius: 6px; padding: 12px; }")
                               .arg(QColor::fromRgba(colors::firstColor).name()));
    form->addWidget(button_);
    column->addWidget(card, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(formView_);
    views_->addWidget(scroll);

    // Enter in the username goes on to the password; Enter in the password only leaves it.
    connect(username_, &QLineEdit::returnPressed, password_, [this] { password_->setFocus(); });
    connect(password_, &QLineEdit::returnPressed, password_, [this] { password_->clearFocus(); });
    connect(button_, &QPushButton::clicked, this, &LoginPage::submit);

    connectivity_ = new MyConnectivityWidgetWrapper(views_, false, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(connectivity_);

    usernameError_->hide();
    passwordError_->hide();
    refresh();

    getKeepUsernamePassword();
    if (autoLogin_)
        login();
}

void LoginPage::refresh()
{
    connectivity_->rebuild();
    views_->setCurrentIndex(autoLogin_ && isLoading_ ? 0 : 1);
    button_->setText(isLoading_ ? QStringLiteral("Chargement...") : QStringLiteral("Se connecter"));
    usernameLabel_->setText(keepUsername_.value_or(QString()));
    usernameLabel_->setVisible(keepUsername_.has_value());
    const std::optional<QString> bullets = obscureText(keepPassword_);
    passwordLabel_->setText(bullets.value_or(QString()));
    passwordLabel_->setVisible(bullets.has_value());
    password_->setEchoMode(passwordHidden_ ? QLineEdit::Password : QLineEdit::Normal);
    // The eye is open while the text is hidden, crossed out while it is shown.
    eye_->setIcon(icon(passwordHidden_ ? IconName::Eye : IconName::EyeOff, QColor::fromRgba(colors::grey600)));
    eye_->setToolTip(passwordHidden_ ? QStringLiteral("Afficher le mot de passe") : QStringLiteral("Masquer le mot de passe"));
}

QCoro::Task<void> LoginPage::getKeepUsernamePassword()
{
    QPointer<LoginPage> self(this);
    try {
        SecureStore& store = Cloud::instance().secureStore();
        const std::optional<QString> name = co_await readRemembered(store, QStringLiteral("keep_username"));
        if (!name || !self)
            co_return;
        // After a sign-out only the username is remembered: it labels its field alone.
        const std::optional<QString> password = co_await readRemembered(store, QStringLiteral("keep_password"));
        if (!self)
            co_return;
        keepUsername_ = name;
        keepPassword_ = password;
        refresh();
    } catch (const std::exception&) {
        // The remembered values are optional: the fields stay without labels.
    }
}

bool LoginPage::checkFields()
{
    bool ok = true;
    auto check = [&](QLineEdit* field, const std::optional<QString>& kept, QLabel* error, QString& out) {
        const QString typed = field->text();
        if (!typed.isEmpty())
            out = typed;
        else if (kept)
            out = *kept;
        error->setVisible(typed.isEmpty() && !kept);
        ok = ok && error->isHidden();
    };
    check(username_, keepUsername_, usernameError_, formUsername_);
    check(password_, keepPassword_, passwordError_, formPassword_);
    return ok;
}

void LoginPage::submit()
{
    if (!checkFields())
        return;
    // One attempt at a time: a press while one runs starts nothing more.
    if (isLoading_ || signedIn_)
        return;
    storeValues({{QStringLiteral("keep_username"), jsonText(formUsername_)},
                 {QStringLiteral("keep_password"), jsonText(formPassword_)}});
    login();
}

QCoro::Task<void> LoginPage::login()
{
    QPointer<LoginPage> self(this);
    std::shared_ptr<Auth> auth = auth_;
    const bool automatic = autoLogin_;
    isLoading_ = true;
    refresh();

    bool accepted = false;
    User account;
    std::optional<DateTime> lastConnection;
    try {
        QString username = formUsername_;
        QString password = formPassword_;
        bool haveCredentials = true;
        if (automatic) {
            SecureStore& store = Cloud::instance().secureStore();
            const std::optional<QString> u = co_await store.read(QStringLiteral("username"));
            const std::optional<QString> p = co_await store.read(QStringLiteral("password"));
            haveCredentials = u && p;
            username = u.value_or(QString());
            password = p.value_or(QString());
        }
        username.remove(QLatin1Char(' '));
        // A name that cannot be an account key is refused before any request.
        if (haveCredentials && isValidDbKey(username)) {
            const std::optional<QString> userId = co_await auth->firebaseSignInAnonymously();
            if (userId) {
                const Auth::SignInCheck check = co_await auth->checkUsernameAndPassword(username, password);
                if (check.accepted) {
                    if (!automatic)
                        storeValues({{QStringLiteral("username"), username}, {QStringLiteral("password"), password}});
                    // A clear-text password from before is replaced by its hash in the same update.
                    std::optional<QString> upgrade;
                    if (check.passwordIsClearText)
                        upgrade = password;
                    const DateTime at = co_await auth->recordSignIn(username, *userId, std::move(upgrade));
                    if (!automatic)
                        account = co_await auth->getUserInfos(username);
                    lastConnection = at;
                    accepted = true;
                }
            }
        }
    } catch (const std::exception& e) {
        printLine(QStringLiteral("LOGIN ERROR : ") + errorText(e));
        accepted = false;
    }
    if (!self)
        co_return;
    isLoading_ = false;
    if (!accepted) {
        refused();
        co_return;
    }
    if (automatic)
        user_.last_connection = lastConnection;
    else
        user_ = account;
    signedIn_ = true;
    refresh();
    if (Navigator* nav = Navigator::of(this))
        nav->replace(new MenuPage(user_, auth_));
}

void LoginPage::refused()
{
    // A refused automatic attempt leaves automatic mode for good.
    autoLogin_ = false;
    refresh();
    showDialogError(this, kFailureMessage);
}

void LoginPage::keyPressEvent(QKeyEvent* event)
{
    if (isBackRequest(event)) {
        showDialogLeave();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LoginPage::showDialogLeave()
{
    auto handle = std::make_shared<OverlayHandle>();
    DialogSpec spec;
    spec.title = QStringLiteral("Quitter l'application");
    spec.titleScale = 0.8;
    spec.message = QStringLiteral("Etes-vous sûr de vouloir quitter l'application ?");
    spec.buttons = {
        DialogButton{QStringLiteral("Annuler"), QColor::fromRgba(colors::whiteColor), QColor::fromRgba(colors::blackColor),
                     [handle] {
                         if (*handle)
                             (*handle)->close();
                     }},
        DialogButton{QStringLiteral("Quitter"), QColor::fromRgba(colors::firstColor), QColor::fromRgba(colors::whiteColor),
                     [] { requestAppClose(); }},
    };
    *handle = showDialog(this, spec);
}

} // namespace znt::gui
