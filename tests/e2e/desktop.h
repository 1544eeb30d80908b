#pragma once
// What a user and a tray host do to the running app, through the tools of
// the desktop: key presses and clicks (xdotool), the clipboard (xclip),
// screenshots (ImageMagick), the tray menu over D-Bus (gdbus).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace e2e {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// An RGB picture, read from a screenshot.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width == 0 || height == 0; }
    std::uint32_t pixel(int x, int y) const
    {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        return (std::uint32_t(rgb[at]) << 16) | (std::uint32_t(rgb[at + 1]) << 8) | rgb[at + 2];
    }
};

// Reads any picture ImageMagick can read (converted through a PPM file).
std::optional<Image> load_image(const fs::path& file);
// Pixels of `area` that differ between two pictures of the same size.
std::size_t pixels_differing(const Image& a, const Image& b, const Rect& area);
// Pixels of `area` of a bluish tint, as the recorder's level lines are drawn.
std::size_t bluish_pixels(const Image& image, const Rect& area);
// The most frequent colour of `area`, or of `area` without `except`.
std::uint32_t dominant_colour(const Image& image, const Rect& area, std::optional<std::uint32_t> except = {});
// Pixels of `area` whose colour is `colour`.
std::size_t pixels_of_colour(const Image& image, const Rect& area, std::uint32_t colour);
// The bounding box of the pixels of `area` whose colour is `colour`.
std::optional<Rect> bounding_box_of(const Image& image, const Rect& area, std::uint32_t colour);
std::string colour_text(std::uint32_t colour);
// Blocks of near-white pixels inside `area`, top to bottom: runs of at least
// `min_height` rows that each hold at least `min_pixels` such pixels.
std::vector<Rect> bright_blocks(const Image& image, const Rect& area, int min_pixels, int min_height);

class Desktop {
public:
    Desktop(std::string display, std::string bus_address) : m_display(std::move(display)), m_bus(std::move(bus_address)) {}

    ToolResult xdotool(const std::vector<std::string>& args) const;
    // Ids of the mapped windows whose title matches the regular expression.
    std::vector<std::string> visible_windows(const std::string& title) const;
    std::optional<Rect> window_geometry(const std::string& window) const;
    bool press(const std::string& keys) const;
    // The window that has the keyboard focus (xdotool's decimal id), and
    // activating a window as a user's click would (needs a window manager).
    std::optional<std::string> focused_window() const;
    bool focus(const std::string& window) const;
    bool click(int x, int y) const;
    // CLIPBOARD's text, or nothing when it could not be read.
    std::optional<std::string> clipboard() const;
    bool screenshot(const fs::path& file) const;

    // The tray menu exported by the app's indicator: label (without its
    // trailing spaces) -> item id.
    std::map<std::string, int> tray_items();
    // Sends what a tray host sends when the user chooses an item.
    ToolResult choose_tray_item(const std::string& label);
    const std::string& tray_failure() const { return m_tray_failure; }

    EnvChanges display_env() const { return {{"DISPLAY", m_display}}; }
    EnvChanges bus_env() const { return {{"DBUS_SESSION_BUS_ADDRESS", m_bus}}; }

private:
    ToolResult gdbus(const std::vector<std::string>& args) const;
    bool find_tray_menu();

    std::string m_display;
    std::string m_bus;
    std::optional<std::string> m_menu_owner;
    std::string m_menu_path;
    std::string m_tray_failure;
};

} // namespace e2e
