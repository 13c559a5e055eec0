#pragma once

#include <QUrl>
#include <functional>

namespace znt::gui {

// The platform's handling of addresses: whether one can be opened, and opening it (a web page
// in the browser, a document in its viewer). Replaceable (tests see the addresses instead);
// empty functions bring the platform's back.
struct UrlLauncher {
    std::function<bool(const QUrl&)> canOpen;
    std::function<bool(const QUrl&)> open;
};
void setUrlLauncher(UrlLauncher launcher);
bool canOpenUrl(const QUrl& address);
bool openUrl(const QUrl& address);

} // namespace znt::gui
