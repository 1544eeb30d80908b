/*
 * Turns a window's page address into a URL under the app scheme's localhost root, keeping full
 * URLs unchanged and dropping leading slashes.
 */
#include "platform/page_bridge/page_url.h"

namespace platform {

std::string page_url(std::string_view address)
{
    std::string root = std::string(app_scheme) + "://localhost/";
    if (address.starts_with(root))
        return std::string(address);
    if (address == "index.html")
        return root;
    while (address.starts_with('/'))
        address.remove_prefix(1);
    return root + std::string(address);
}

} // namespace platform
