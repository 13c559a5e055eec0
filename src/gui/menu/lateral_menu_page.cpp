#include "gui/menu/lateral_menu_page.h"

#include "auth/auth.h"
#include "auth/page_access.h"
#include "cloud/cloud.h"
#include "error.h"
#include "gui/authentication/root_page.h"
#include "gui/menu/expandable_onglet.h"
#include "gui/menu/manual_update.h"
#include "gui/menu/menu_page.h"
#include "gui/tools/dialogs.h"
#include "gui/tools/icons.h"
#include "gui/tools/leave_question.h"
#include "gui/tools/navigator.h"
#include "util/console.h"
#include "util/global_values.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace znt::gui {

// The download progress of the manual update: a ring of radius 30 and line width 4 with the
// percentage, to one decimal, at its centre.
class ProgressRing : public QWidget {
public:
    explicit ProgressRing(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("updateProgress"));
        setFixedSize(64, 64);
        label_ = new QLabel(this);
        label_->setObjectName(QStringLiteral("updateProgressText"));
        label_->setAlignment(Qt::AlignCenter);
        label_->setGeometry(rect());
        label_->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 11px; color: %1; font-family: '%2';")
                                  .arg(QColor::fromRgba(colors::firstColor).name(), globals().fontFamily));
    }
    void setValue(double value)
    {
        value_ = value;
        label_->setText(QString::number(value * 100, 'f', 1) + QStringLiteral(" %"));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF ring(2, 2, 60, 60);
        p.setPen(QPen(QColor::fromRgba(colors::grey300), 4));
        p.drawEllipse(ring);
        p.setPen(QPen(QColor::fromRgba(colors::neon100), 4, Qt::SolidLine, Qt::FlatCap));
        const double clamped = std::clamp(value_, 0.0, 1.0);
        p.drawArc(ring, 90 * 16, -int(clamped * 360 * 16));
    }

private:
    QLabel* label_;
    double value_ = 0;
};

namespace {

// One sign-out at a time, whatever drawer or dialog its press came from.
bool g_signOutRunning = false;

QToolButton* whiteRoundButton(QWidget* parent, IconName name, QRgb color, const QString& objectName,
                              const QString& toolTip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setToolTip(toolTip);
    b->setIcon(icon(name, QColor::fromRgba(color), 22));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(40, 40);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #E0E0E0; border-radius: 20px; }"));
    return b;
}

QCoro::Task<void> runManualUpdate(QPointer<QWidget> context)
{
    try {
        co_await ManualUpdate::instance().run(context);
    } catch (const std::exception& e) {
        printLine(errorText(e));
    }
}

QCoro::Task<void> signOut(std::shared_ptr<Auth> auth, QPointer<Navigator> navigator, QPointer<QWidget> route,
                          std::shared_ptr<OverlayHandle> dialog)
{
    g_signOutRunning = true;
    bool done = false;
    try {
        done = co_await auth->signOut();
    } catch (const std::exception& e) {
        printLine(QStringLiteral("LOGOUT ERROR : ") + errorText(e));
    }
    g_signOutRunning = false;
    if (*dialog)
        (*dialog)->close();
    if (!navigator || !route || navigator->current() != route)
        co_return;
    if (done) {
        navigator->replace(new RootPage(std::make_shared<Auth>(Cloud::instance().settings().webApiKey)));
    } else {
        showDialogError(route, QStringLiteral("Une erreur s'est produite lors de la déconnexion. Veuillez réessayer."));
    }
}

} // namespace

LateralMenuPage::LateralMenuPage(User user, std::shared_ptr<Auth> auth, int currentIndex, QWidget* parent)
    : QFrame(parent), user_(std::move(user)), auth_(std::move(auth)), currentIndex_(currentIndex)
{
    setObjectName(QStringLiteral("lateralMenu"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#lateralMenu { background: white; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("lateralMenuContent"));
    content->setAutoFillBackground(true);
    QPalette white = content->palette();
    white.setColor(QPalette::Window, Qt::white);
    content->setPalette(white);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header band: logo, name and version, update control.
    auto* header = new QFrame(content);
    header->setObjectName(QStringLiteral("drawerHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    QColor band = QColor::fromRgba(colors::firstColor);
    band.setAlpha(50);
    header->setStyleSheet(QStringLiteral("QFrame#drawerHeader { background: %1; }").arg(band.name(QColor::HexArgb)));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(12);
    const int logoSide = std::max(24, int(0.07 * globals().screenHeight.value_or(800)));
    auto* logo = new QLabel(header);
    logo->setObjectName(QStringLiteral("drawerLogo"));
    logo->setFixedSize(logoSide, logoSide);
    const QPixmap logoImage = assetPixmap(QStringLiteral(":/assets/Logo/logo.png"));
    if (!logoImage.isNull()) {
        QPixmap cover = logoImage.scaled(logoSide, logoSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        logo->setPixmap(cover.copy((cover.width() - logoSide) / 2, (cover.height() - logoSide) / 2, logoSide, logoSide));
    }
    headerRow->addWidget(logo);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* appTitle = new QLabel(QStringLiteral("Tools"), header);
    appTitle->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 20px; color: black;"));
    auto* version = new QLabel(QStringLiteral("v ") + globals().appVersion.value_or(QString()), header);
    version->setObjectName(QStringLiteral("versionLabel"));
    titles->addWidget(appTitle);
    titles->addWidget(version);
    headerRow->addLayout(titles, 1);
    updateButton_ = whiteRoundButton(header, IconName::Refresh, colors::firstColor, QStringLiteral("updateButton"),
                                     QStringLiteral("Mise à jour"));
    connect(updateButton_, &QToolButton::clicked, this, [this] { runManualUpdate(this); });
    progressRing_ = new ProgressRing(header);
    headerRow->addWidget(updateButton_);
    headerRow->addWidget(progressRing_);
    connect(&ManualUpdate::instance(), &ManualUpdate::progressChanged, this, &LateralMenuPage::showUpdateState);
    showUpdateState();
    column->addWidget(header);

    // The signed-in user and the sign-out button.
    auto* userBox = new QWidget(content);
    auto* userRow = new QHBoxLayout(userBox);
    userRow->setContentsMargins(16, 12, 16, 12);
    auto* userText = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("%1 %2 (%3)")
                                .arg(user_.firstname.value_or(QString()), user_.lastname.value_or(QString()),
                                     user_.username.value_or(QString())),
                            userBox);
    name->setObjectName(QStringLiteral("userNameLabel"));
    name->setWordWrap(true);
    name->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(QColor::fromRgba(colors::firstColor).name()));
    auto* role = new QLabel(user_.type.value_or(QString()), userBox);
    role->setObjectName(QStringLiteral("userRoleLabel"));
    userText->addWidget(name);
    userText->addWidget(role);
    userRow->addLayout(userText, 1);
    auto* exit = whiteRoundButton(userBox, IconName::ExitToApp, colors::grey600, QStringLiteral("signOutButton"),
                                 QStringLiteral("Se déconnecter"));
    connect(exit, &QToolButton::clicked, this, &LateralMenuPage::showDialogDisconnect);
    userRow->addWidget(exit);
    column->addWidget(userBox);

    auto* divider = new QFrame(content);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor::fromRgba(colors::greyColor).name()));
    column->addWidget(divider);

    // The tabs of the role.
    const std::optional<QString>& type = user_.type;
    auto tab = [&](int index, const QString& title, OngletGlyph glyph, int padding) {
        auto* t = new Onglet(index, title, std::move(glyph), index == currentIndex_, padding);
        connect(t, &Onglet::tapped, this, &LateralMenuPage::openPage);
        return t;
    };
    if (roleSeesTab(type, pages::Users))
        column->addWidget(tab(pages::Users, QStringLiteral("Utilisateurs"), {IconName::SupervisedUserCircle, {}}, 0));
    if (roleSeesTab(type, pages::Contrats)) {
        QList<Onglet*> pivra{
            tab(pages::Contrats, QStringLiteral("Contrats"), {IconName::HistoryEdu, {}}, 20),
            tab(pages::Dhl, QStringLiteral("Reprises DHL"), {std::nullopt, QStringLiteral(":/assets/Icones/dhl.png")}, 20),
        };
        column->addWidget(new ExpandableOnglet(pivra, {pages::Contrats, pages::Dhl}, QStringLiteral("Pivra"),
                                               {std::nullopt, QStringLiteral(":/assets/Logo/logo_pivra.png")}, currentIndex_));
    }
    QList<Onglet*> stock{tab(pages::OperationsInOut, QStringLiteral("Opérations IN/OUT"), {IconName::SyncAlt, {}}, 20)};
    if (roleSeesTab(type, pages::AnalyseInOut))
        stock.append(tab(pages::AnalyseInOut, QStringLiteral("Analyse IN/OUT"), {IconName::Insights, {}}, 20));
    column->addWidget(new ExpandableOnglet(stock, {pages::OperationsInOut, pages::AnalyseInOut}, QStringLiteral("Stock"),
                                           {IconName::Store, {}}, currentIndex_));
    column->addStretch(1);
    scroll->setWidget(content);
}

void LateralMenuPage::showUpdateState()
{
    const std::optional<double> progress = ManualUpdate::instance().progress();
    updateButton_->setVisible(!progress);
    progressRing_->setVisible(bool(progress));
    if (progress)
        progressRing_->setValue(*progress);
}

void LateralMenuPage::openPage(int index)
{
    QPointer<Navigator> nav = Navigator::of(this);
    leaveAskingFirst(this, [nav, user = user_, auth = auth_, index] {
        if (nav)
            nav->replace(new MenuPage(user, auth, index));
    });
}

void LateralMenuPage::showDialogDisconnect()
{
    auto handle = std::make_shared<OverlayHandle>();
    QPointer<Navigator> navigator = Navigator::of(this);
    QPointer<QWidget> route = navigator ? navigator->routeOf(this) : nullptr;
    DialogSpec spec;
    spec.title = QStringLiteral("Se déconnecter ?");
    spec.message = QStringLiteral("Voulez-vous vraiment vous déconnecter ?");
    // Signing out leaves the page, and with it a sending not known to be recorded.
    if (const std::optional<QString> unsettled = unsettledSendingOfRoute(this))
        spec.message = *unsettled + QStringLiteral("\n\n") + spec.message;
    spec.buttons = {
        cancelButton(handle),
        DialogButton{QStringLiteral("Se déconnecter"), QColor::fromRgba(colors::firstColor),
                     QColor::fromRgba(colors::whiteColor),
                     [auth = auth_, navigator, route, handle] {
                         if (!g_signOutRunning)
                             signOut(auth, navigator, route, handle);
                     },
                     QStringLiteral("confirmSignOutButton")},
    };
    *handle = showDialog(this, spec);
}

} // namespace znt::gui
