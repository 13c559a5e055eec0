#include "models/pivra/worker/worker.h"

#include "models/record_forms.h"

namespace znt {

QString Worker::toString() const
{
    return forms::TextLines()
        .field("userID", userID)
        .field("username", username)
        .field("pdv", pdv)
        .field("language", language)
        .field("last_connection", last_connection)
        .str();
}

} // namespace znt
