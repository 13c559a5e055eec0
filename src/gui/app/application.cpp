#include "gui/app/application.h"

#include "auth/auth.h"
#include "cloud/cloud.h"
#include "cloud/identity_client.h"
#include "gui/authentication/root_page.h"
#include "gui/tools/app_fonts.h"
#include "gui/tools/main_window.h"
#include "gui/tools/navigator.h"
#include "gui/tools/scan_detector.h"
#include "gui/tools/update_checker.h"
#include "settings/secure_store.h"
#include "util/console.h"
#include "util/global_values.h"
#include "util/network_watcher.h"

#include <QApplication>
#include <QCoroTask>
#include <QLibraryInfo>
#include <QDir>
#include <QPalette>
#include <QStyleFactory>
#include <QTranslator>

namespace znt::gui {

namespace {

// The application's look: light theme in the first colour, black as dark primary, the
// accent green, the application font.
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
}

// The toolkit's own texts (file dialogs, standard buttons, the calendar's tooltips, text
// editing menus) in French like every other text of the application, whatever the machine's
// locale: Qt's "qtbase_fr" from the toolkit's translations folder. Without that file (package
// qt6-translations-l10n) they stay in English, which is printed; nothing else changes.
std::unique_ptr<QTranslator> installToolkitTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_fr"), folder)) {
        printLine(QStringLiteral("Les traductions françaises de Qt (qtbase_fr.qm) sont introuvables dans %1 : "
                                 "les dialogues de la plateforme restent en anglais.")
                      .arg(QDir::toNativeSeparators(folder)));
        return nullptr;
    }
    QCoreApplication::installTranslator(translator.get());
    return translator;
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
    ScanDetector::setScannerGap(s.scannerKeyGap);
    loadAppFonts(s.fontFamily);
    configureLook(s.fontFamily);
    toolkitTexts_ = installToolkitTranslations(); // before the first window
}

Application::~Application()
{
    updates_.reset();
    window_.reset();
    if (toolkitTexts_)
        QCoreApplication::removeTranslator(toolkitTexts_.get());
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
