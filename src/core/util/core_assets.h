#pragma once

namespace znt {

// Registers the files the core library bundles under ":/assets/" (the text table, the mail
// templates, the fonts, the images of the contract); safe to call often.
void ensureCoreAssets();

} // namespace znt
