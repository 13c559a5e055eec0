#pragma once

namespace znt {

// Registers the files the core library bundles under ":/assets/" (the text table, the fonts, the mail
// templates); safe to call often.
void ensureCoreAssets();

} // namespace znt
