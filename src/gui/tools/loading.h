#pragma once

#include "gui/tools/overlay.h"

namespace znt::gui {

// The modal spinner of long actions: a circular progress indicator in the first colour at the
// centre of the window, without frame; a press outside does not close it. The caller closes it
// through the handle when its work ends.
OverlayHandle Loading(const QWidget* context);

} // namespace znt::gui
