/*
 * Supplies the compiled-in asset table and icon to make_application_context.
 */
#include "ui/application_context.h"
#include "ui/embedded.h"

namespace ui {

std::expected<ApplicationContext, std::string> application_context()
{
    return make_application_context(embedded_assets(), app_icon_png());
}

} // namespace ui
