#include "gui/app/application.h"

#include "auth/auth.h"
#include "cloud/cloud.h"
#include "cloud/identity_client.h"
#include "gui/authentication/root_page.h"
#include "gui/tools/app_fonts.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/update_checker.h"
#include "settings/secure_store.h"
#include "util/global_values.h"
#include "util/network_watcher.h"

#include <QApplication>
#include <QCoroTask>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

namespace znt::gui {

namespace {

// The application's look: light theme in the first colour, black as dark primary, the
// accent green, the application font; the toolkit's own texts in French or English.
void configureLook(const QString& fontFamily)
{
    QApplication::setApplicationDisplayName(QStringLiteral("ZNT Tools"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, QColor::fromRgba(znt::colors::firstColor));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor::fromRgba(znt::colors::firstColor));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Dark, Qt::black);
    p.setColor(QPalette::Link, QColor::fromRgba(znt::colors::accentColor));
    QApplication::setPalette(p);
    QFont font(fontFamily);
    font.setPointSize(14);
    QApplication::setFont(font);

    // Supported locales: "en" (the toolkit's own) and "fr".
    if (QLocale().language() == QLocale::French) {
        auto* qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
    }
}

} // namespace

void Application::setNames(const QString& version)
{
    QApplication::setOrganizationName(QStringLiteral("ZNT"));
    QApplication::setApplicationName(QStringLiteral("ZNT Tools"));
    QApplication::setApplicationVersion(version);
}

Application::Application(Settings settings)
    : cloud_(std::make_unique<Cloud>(std::move(settings)))
{
    Cloud::setInstance(cloud_.get());
    const Settings& s = cloud_->settings();
    globals().fontFamily = s.fontFamily;
    globals().adminImei = s.adminImei;
    loadAppFonts(s.fontFamily);
    configureLook(s.fontFamily);
}

Application::~Application()
{
    updates_.reset();
    window_.reset();
    Cloud::setInstance(nullptr);
    desktopFirebaseAuth().reset(); // it holds the Http of the Cloud going away
}

void Application::start(const QString& dataFolder)
{
    const Settings& settings = cloud_->settings();
    // The preferences store is open before the root page reads the stored login.
    cloud_->setSecureStore(QCoro::waitFor(
        SecureStore::open(settings.secureStore, QStringLiteral("ZNT Tools"), dataFolder)));
    NetworkWatcher::instance(); // loads the network backend

    window_ = std::make_unique<MainWindow>();
    window_->navigator()->replace(new RootPage(std::make_shared<Auth>(settings.webApiKey)));
    window_->showMaximized();

    // The update feed: checked now and every hour; it only tells of a newer release.
    updates_ = std::make_unique<UpdateChecker>(window_->navigator(), cloud_->http(), settings.updateFeedUrl,
                                               QApplication::applicationVersion());
    if (!settings.updateFeedUrl.isEmpty())
        updates_->start();
}

} // namespace znt::gui
