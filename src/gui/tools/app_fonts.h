#pragma once

#include <QString>

namespace znt::gui {

// Registers the application's regular and bold font files ("fonts/<family>-Regular.ttf",
// "fonts/<family>-Bold.ttf") and makes the family the default. Gives false when a file is missing.
bool loadAppFonts(const QString& family);

// Registers the bundled assets of the pages (logos, icons) under ":/assets/"; safe to call often.
void ensureAssets();

} // namespace znt::gui
