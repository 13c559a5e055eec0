#include "cloud/cloud.h"
#include "error.h"
#include "gui/tools/app_fonts.h"
#include "settings/secure_store.h"
#include "util/global_values.h"

#include <QApplication>
#include <QCoroTask>
#include <QMainWindow>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>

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
    znt::globals().fontFamily = cloud->settings().fontFamily;
    znt::globals().adminImei = cloud->settings().adminImei;
    znt::gui::loadAppFonts(cloud->settings().fontFamily);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ZNT Tools"));
    window.showMaximized();
    return app.exec();
}
