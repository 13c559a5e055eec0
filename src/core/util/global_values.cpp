#include "util/global_values.h"

namespace znt {

GlobalValues& globals()
{
    static GlobalValues values;
    return values;
}

} // namespace znt
