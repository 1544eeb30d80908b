/*
 * Returns a random version-4 UUID as 36 lowercase characters, through libuuid.
 */
#include "platform/utilities/uuid.h"

#include <uuid/uuid.h>

namespace platform {

std::string new_uuid_v4()
{
    uuid_t value;
    uuid_generate_random(value);
    char text[37];
    uuid_unparse_lower(value, text);
    return std::string(text, 36);
}

} // namespace platform
