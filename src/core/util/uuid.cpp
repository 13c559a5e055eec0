#include "util/uuid.h"

#include <uuid/uuid.h>

namespace znt {

QString uuidV1()
{
    uuid_t id;
    uuid_generate_time(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return QString::fromLatin1(text, 36);
}

} // namespace znt
