#include "error.h"
#include "gui/app/application.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    znt::gui::Application::setNames(QStringLiteral(ZNT_VERSION));

    std::unique_ptr<znt::gui::Application> zntTools;
    try {
        zntTools = std::make_unique<znt::gui::Application>(znt::Settings::load(znt::Settings::defaultPath()));
    } catch (const znt::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("ZNT Tools"), e.message());
        return 1;
    }
    zntTools->start(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return app.exec();
}
