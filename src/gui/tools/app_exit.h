#pragma once

#include <functional>

class QKeyEvent;

namespace znt::gui {

// Asks the platform to close the application (the leave dialog, the back request on the
// menu). Tests replace the handler to see the request instead.
void requestAppClose();
void setAppCloseHandler(std::function<void()> handler); // null: quit the application
bool isBackRequest(const QKeyEvent* event);         // the platform's "back" key

} // namespace znt::gui
