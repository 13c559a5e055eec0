#pragma once

#include "settings/settings.h"

#include <QString>
#include <memory>

class QTranslator;

namespace znt {
class Cloud;
}

namespace znt::gui {

class MainWindow;
class UpdateChecker;

// The application's start-up, apart from the QApplication object itself: the Cloud built from
// the settings (installed as the process instance), the look, the preferences store, the network
// watcher, the main window at the root page and the update check. `main()` and the end-to-end
// tests start the application through it alike.
class Application {
public:
    // Organisation, name and version of the running QApplication.
    static void setNames(const QString& version);

    // Builds the Cloud from `settings` and gives the application its fonts, its look and the
    // toolkit's own texts in French.
    // Throws znt::Error when the settings cannot make a Cloud.
    explicit Application(Settings settings);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Opens the preferences store (file form in `dataFolder`), starts the network watcher, shows
    // the main window maximised at the root page and starts the update check.
    void start(const QString& dataFolder);

    Cloud& cloud() const { return *cloud_; }
    MainWindow* window() const { return window_.get(); }

private:
    std::unique_ptr<Cloud> cloud_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<UpdateChecker> updates_;
    std::unique_ptr<QTranslator> toolkitTexts_; // absent when the toolkit's French texts are missing
};

} // namespace znt::gui
