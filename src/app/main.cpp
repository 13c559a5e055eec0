#include "auth/auth.h"
#include "cloud/cloud.h"
#include "error.h"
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
#include <QMessageBox>
#include <QPalette>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTranslator>
#include <cstdio>

namespace {

// The application's look: light theme in the first colour, black as dark primary, the
// accent green, the application font; the toolkit's own texts in French or English.
void configureApp(QApplication& app, const QString& fontFamily)
{
    app.setApplicationDisplayName(QStringLiteral("ZNT Tools"));
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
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
    app.setPalette(p);
    QFont font(fontFamily);
    font.setPointSize(14);
    app.setFont(font);

    // Supported locales: "en" (the toolkit's own) and "fr".
    if (QLocale().language() == QLocale::French) {
        auto* qt = new QTranslator(&app);
        if (qt->load(QLocale(QLocale::French), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            app.installTranslator(qt);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("ZNT"));
    QApplication::setApplicationName(QStringLiteral("ZNT Tools"));
    QApplication::setApplicationVersion(QStringLiteral(ZNT_VERSION));

    std::unique_ptr<znt::Cloud> cloud;
    try {
        cloud = std::make_unique<znt::Cloud>(znt::Settings::load(znt::Settings::defaultPath()));
    } catch (const znt::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("ZNT Tools"), e.message());
        return 1;
    }
    znt::Cloud::setInstance(cloud.get());
    const znt::Settings& settings = cloud->settings();
    znt::globals().fontFamily = settings.fontFamily;
    znt::globals().adminImei = settings.adminImei;
    znt::gui::loadAppFonts(settings.fontFamily);
    configureApp(app, settings.fontFamily);

    // The preferences store is open before the root page reads the stored login.
    cloud->setSecureStore(QCoro::waitFor(znt::SecureStore::open(
        settings.secureStore, QStringLiteral("ZNT Tools"),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))));
    znt::NetworkWatcher::instance(); // loads the network backend

    znt::gui::MainWindow window;
    window.navigator()->replace(new znt::gui::RootPage(std::make_shared<znt::Auth>(settings.webApiKey)));
    window.showMaximized();

    // The update feed: checked now and every hour; it only tells of a newer release.
    znt::gui::UpdateChecker updates(window.navigator(), cloud->http(), settings.updateFeedUrl,
                                    QApplication::applicationVersion());
    if (!settings.updateFeedUrl.isEmpty())
        updates.start();
    const int rc = app.exec();
    znt::Cloud::setInstance(nullptr);
    return rc;
}
