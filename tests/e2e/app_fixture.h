#pragma once

#include "gui/app/application.h"
#include "standin/standin.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QWidget;

namespace znt::gui {
class LateralMenuPage;
class MainWindow;
class MenuPage;
class Navigator;
class Overlay;
} // namespace znt::gui

namespace testing_support {

// The real application started in this process the way main() starts it, against an
// in-process stand-in seeded with the demo data. Each start is a new window on the same
// stand-in and the same preferences folder, as a second start of the program would be.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the application and waits until its root page has decided.
    void startApp();
    void stopApp();

    znt::gui::MainWindow& window() const;
    znt::gui::Navigator& navigator() const;
    QWidget* current() const;

    // Types `text` key by key, letters outside ASCII included.
    static void typeText(QWidget* widget, const QString& text);
    // Types the login into the form shown and clicks "Se connecter".
    void typeSignIn(const QString& username, const QString& password);
    // The menu once it is the current route (nullptr when an error dialog came instead).
    znt::gui::MenuPage* waitForMenu();
    // Whether the sign-in form is the current route.
    bool waitForForm();
    // The message of the topmost open dialog, once one is shown ("" after 5 s).
    QString waitForDialogText();
    znt::gui::Overlay* openDialog(const QString& title) const;
    void closeDialogs();

    // Signs out through the drawer and its confirmation dialog.
    void signOutFromDrawer(znt::gui::MenuPage* menu);

    // An account of the stand-in's database (null when missing).
    boost::json::value account(const QString& username);
    QString accountField(const QString& username, const char* key);
    QList<standin::LoggedRequest> databaseWrites() const;

    std::unique_ptr<standin::Standin> standin;
    std::unique_ptr<znt::gui::Application> app;
    boost::json::object settings;
    boost::json::value demoUpdateFeed; // the demo's update feed, left out of the stand-in's state
    QTemporaryDir dataDir;
    QTemporaryDir keyDir;
};

} // namespace testing_support
