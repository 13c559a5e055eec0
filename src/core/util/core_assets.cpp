#include "util/core_assets.h"

#include <QtGlobal>

// The core library is static, so its compiled resources are registered by hand.
static int registerCoreAssets()
{
    Q_INIT_RESOURCE(core_assets);
    return 0;
}

namespace znt {

void ensureCoreAssets()
{
    static const int registered = registerCoreAssets();
    Q_UNUSED(registered);
}

} // namespace znt
