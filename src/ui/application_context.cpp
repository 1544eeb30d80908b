/*
 * Builds the ApplicationContext from fixed identity and package fields, the three window
 * declarations, the decoded icon, the permission grants and a pointer to the asset table.
 * window_allows answers whether a window label may use a permission by scanning the grants.
 * Listing "core:default" in a grant also grants each permission in core_default_set.
 */
#include "ui/application_context.h"

#include <algorithm>

namespace ui {

namespace {

// The shell's default core set, as far as these windows can use it.
constexpr std::string_view core_default_set[] = {allow_listen, allow_unlisten};

// Exact membership test on whole strings.
bool contains(const std::vector<std::string>& list, std::string_view value)
{
    return std::ranges::find(list, value) != list.end();
}

// Gives every window the same base: hidden, fixed size and focused. Callers then change what
// differs.
platform::WindowSettings declared_window(std::string label, std::string url, std::string title, int width, int height)
{
    platform::WindowSettings window;
    window.label = std::move(label);
    window.url = std::move(url);
    window.title = std::move(title);
    window.width = width;
    window.height = height;
    window.visible = false;
    window.resizable = false;
    window.focused = true;
    return window;
}

} // namespace

bool ApplicationContext::window_allows(std::string_view label, std::string_view permission) const
{
    // For example, "recorder" asking for allow_listen: no grant lists it directly, but it is in
    // the core set and the recorder's grant holds core_default, so the answer is true. "credits"
    // gets false for every permission, because no grant names it.
    bool in_core_set = std::ranges::find(core_default_set, permission) != std::end(core_default_set);
    return std::ranges::any_of(grants, [&](const Grant& grant) {
        return contains(grant.windows, label)
               && (contains(grant.permissions, permission)
                   || (in_core_set && contains(grant.permissions, core_default)));
    });
}

// "main" appears in both grants; "recorder" appears only in the second, which adds dragging.
std::vector<Grant> permission_grants()
{
    return {
        Grant{{"main"}, {std::string(core_default)}},
        Grant{{"main", "recorder"}, {std::string(core_default), std::string(allow_start_dragging)}},
    };
}

std::vector<platform::WindowSettings> window_declarations()
{
    auto main = declared_window("main", "index.html", "Lirra", 650, 600);
    main.title_bar_style = platform::TitleBarStyle::Overlay;
    main.hidden_title = true;
    main.accept_first_mouse = true;

    auto recorder = declared_window("recorder", "/recorder", "Record", 500, 160);
    recorder.minimizable = false;
    recorder.closable = false;
    recorder.always_on_top = true;
    // Shown over the application the user dictates into, which must keep
    // the focus to receive the paste.
    recorder.focused = false;
    recorder.title_bar_style = platform::TitleBarStyle::Overlay;
    recorder.hidden_title = true;

    // Credits keeps the base defaults apart from staying on top and having no shadow, so it can be
    // closed and minimised.
    auto credits = declared_window("credits", "/credits", "Credits", 500, 180);
    credits.always_on_top = true;
    credits.shadow = false;

    return {std::move(main), std::move(recorder), std::move(credits)};
}

std::expected<ApplicationContext, std::string> make_application_context(const AssetTable& assets,
                                                                        std::span<const std::uint8_t> icon_png)
{
    // The fixed fields are filled before the icon is decoded; if decoding fails, the whole context
    // is dropped and only the error is returned. content_security_policy is left absent.
    ApplicationContext context;
    context.product_name = "Lirra";
    context.version = "1.0.0";
    context.identifier = std::string(application_identifier);
    context.package = {"Lirra", "1.0.0", 1, 0, 0, "Speech to text application", "Lirra developers"};
    context.build = {"http://localhost:3000/", "../dist", {"icons/icon.icns"}};
    context.windows = window_declarations();
    auto icon = platform::decode_image(icon_png);
    if (!icon)
        return std::unexpected("invalid application icon: " + icon.error());
    context.icon = std::move(*icon);
    context.grants = permission_grants();
    // Only the address is kept, so the table must outlive the context.
    context.assets = &assets;
    return context;
}

} // namespace ui
