/*
 * Reads screenshots and drives the test display and bus through command-line tools. load_image
 * turns any picture into an Image by converting it to a temporary PPM. The pixel counters all clip
 * their area to the image first, so areas partly or wholly off the picture are safe to pass.
 * Desktop sends xdotool and xclip calls with only DISPLAY set, and gdbus calls with only the
 * session bus address. For the tray, find_tray_menu searches the bus once and caches the menu's
 * owner and path, which tray_items and choose_tray_item then use.
 */
#include "e2e/desktop.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <unordered_map>

namespace e2e {

namespace {

// Splits on any whitespace; empty or blank text gives an empty vector, which callers read as no
// window.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// A binary PPM (P6) file: "P6", width, height, maximum 255, then the bytes.
std::optional<Image> read_ppm(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        return std::nullopt;
    // Skips the single whitespace byte after the maximum, so the pixel bytes start where the read
    // begins.
    in.get();
    // The size is computed in size_t so width times height times 3 cannot overflow int.
    Image image {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    // A short file gives nullopt rather than an image with zeroed pixels at its end.
    if (in.gcount() != static_cast<std::streamsize>(image.rgb.size()))
        return std::nullopt;
    return image;
}

// Example: an area at x = -10 with width 30 on a 100-wide image becomes x = 0, width 20. An area
// wholly outside the image gets width or height 0, so the callers' loops do nothing.
Rect clipped(const Image& image, const Rect& area)
{
    Rect out = area;
    out.x = std::max(0, area.x);
    out.y = std::max(0, area.y);
    out.width = std::max(0, std::min(area.x + area.width, image.width) - out.x);
    out.height = std::max(0, std::min(area.y + area.height, image.height) - out.y);
    return out;
}

} // namespace

std::optional<Image> load_image(const fs::path& file)
{
    fs::path ppm = file;
    ppm.replace_extension(".ppm");
    // Dropping alpha and forcing 8-bit depth gives the RGB P6 file with maximum 255 that read_ppm
    // requires.
    auto converted = run_tool({"convert", file.string(), "-alpha", "off", "-depth", "8", ppm.string()}, {}, 60s);
    if (!converted.ok())
        return std::nullopt;
    auto image = read_ppm(ppm);
    std::error_code ignored;
    // The temporary PPM is removed whether or not it parsed; a failed removal is ignored.
    fs::remove(ppm, ignored);
    return image;
}

std::size_t pixels_differing(const Image& a, const Image& b, const Rect& area)
{
    // Pictures of different sizes count as different in every pixel of the unclipped area.
    if (a.width != b.width || a.height != b.height)
        return static_cast<std::size_t>(area.width) * area.height;
    Rect r = clipped(a, area);
    std::size_t count = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

std::size_t bluish_pixels(const Image& image, const Rect& area)
{
    Rect r = clipped(image, area);
    std::size_t count = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            std::uint32_t p = image.pixel(x, y);
            int red = (p >> 16) & 0xff, blue = p & 0xff;
            // Green is not looked at. Example: (20, 40, 80) counts, while (70, 40, 80) does not,
            // since 80 is below 70 + 12.
            count += blue >= 60 && blue >= red + 12;
        }
    return count;
}

std::uint32_t dominant_colour(const Image& image, const Rect& area, std::optional<std::uint32_t> except)
{
    Rect r = clipped(image, area);
    std::unordered_map<std::uint32_t, std::size_t> counts;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            ++counts[image.pixel(x, y)];
    // An empty area, or one holding only `except`, returns 0, the same as a black majority. Ties
    // go to whichever colour the hash map yields first.
    std::uint32_t best = 0;
    std::size_t best_count = 0;
    for (const auto& [colour, count] : counts)
        if (count > best_count && colour != except)
            best = colour, best_count = count;
    return best;
}

std::size_t pixels_of_colour(const Image& image, const Rect& area, std::uint32_t colour)
{
    Rect r = clipped(image, area);
    std::size_t count = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

std::optional<Rect> bounding_box_of(const Image& image, const Rect& area, std::uint32_t colour)
{
    Rect r = clipped(image, area);
    // The sentinels put left and top past the area and right and bottom at -1, so the first match
    // sets all four; right still being -1 means no match.
    int left = r.x + r.width, top = r.y + r.height, right = -1, bottom = -1;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (image.pixel(x, y) == colour) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    // Bounds are inclusive, hence the +1: a single pixel at (5, 7) gives {5, 7, 1, 1}.
    return Rect {left, top, right - left + 1, bottom - top + 1};
}

std::vector<Rect> bright_blocks(const Image& image, const Rect& area, int min_pixels, int min_height)
{
    Rect r = clipped(image, area);
    std::vector<Rect> blocks;
    std::optional<Rect> open;
    // Keeps the open block only if it is at least min_height rows tall; either way it is dropped,
    // so the next qualifying row opens a new block.
    auto close = [&] {
        if (open && open->height >= min_height)
            blocks.push_back(*open);
        open.reset();
    };
    for (int y = r.y; y < r.y + r.height; ++y) {
        int count = 0, left = r.x + r.width, right = -1;
        for (int x = r.x; x < r.x + r.width; ++x) {
            std::uint32_t p = image.pixel(x, y);
            // Near-white means each of red, green and blue is above 230.
            if (((p >> 16) & 0xff) > 230 && ((p >> 8) & 0xff) > 230 && (p & 0xff) > 230) {
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // A row with too few near-white pixels ends the open block, so blocks are runs of
        // consecutive qualifying rows.
        if (count < min_pixels) {
            close();
            continue;
        }
        if (!open) {
            open = Rect {left, y, right - left + 1, 1};
            continue;
        }
        // A continuing block widens to the union of its rows' spans. Example: qualifying rows 10
        // to 12 give y = 10 and height 3.
        int new_left = std::min(open->x, left);
        int new_right = std::max(open->x + open->width - 1, right);
        open->x = new_left;
        open->width = new_right - new_left + 1;
        open->height = y - open->y + 1;
    }
    // Closes a block that runs down to the area's bottom edge.
    close();
    return blocks;
}

std::string colour_text(std::uint32_t colour)
{
    char text[8];
    // "#rrggbb" plus the terminator fills the 8 bytes. Example: 0x1e90ff gives "#1e90ff".
    std::snprintf(text, sizeof text, "#%06x", colour);
    return text;
}

ToolResult Desktop::xdotool(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each xdotool call runs with only DISPLAY changed and a 30 s limit.
    return run_tool(argv, display_env(), 30s);
}

std::vector<std::string> Desktop::visible_windows(const std::string& title) const
{
    // Exit status 1 is "none found".
    return words(xdotool({"search", "--onlyvisible", "--name", title}).out);
}

std::optional<Rect> Desktop::window_geometry(const std::string& window) const
{
    // With --shell, xdotool prints KEY=value lines; only X, Y, WIDTH and HEIGHT are read, and
    // other keys are ignored.
    auto shown = xdotool({"getwindowgeometry", "--shell", window});
    if (!shown.ok())
        return std::nullopt;
    Rect rect;
    std::istringstream in(shown.out);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        // atoi gives 0 for a bad value, so a missing or unreadable size ends in nullopt below.
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") rect.x = value;
        if (key == "Y") rect.y = value;
        if (key == "WIDTH") rect.width = value;
        if (key == "HEIGHT") rect.height = value;
    }
    if (rect.width <= 0 || rect.height <= 0)
        return std::nullopt;
    return rect;
}

bool Desktop::press(const std::string& keys) const { return xdotool({"key", keys}).ok(); }

std::optional<std::string> Desktop::focused_window() const
{
    auto asked = xdotool({"getwindowfocus"});
    auto id = words(asked.out);
    // A failed call, or output that is not exactly one word, gives nullopt.
    if (!asked.ok() || id.size() != 1)
        return std::nullopt;
    return id.front();
}

// Through the window manager, as a click on the window would.
bool Desktop::focus(const std::string& window) const { return xdotool({"windowactivate", "--sync", window}).ok(); }

bool Desktop::click(int x, int y) const
{
    // Moves, pauses 0.3 s and clicks the left button in one xdotool run.
    return xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.3", "click", "1"}).ok();
}

std::optional<std::string> Desktop::clipboard() const
{
    auto read = run_tool({"xclip", "-o", "-selection", "clipboard"}, display_env(), 20s);
    if (!read.ok())
        return std::nullopt;
    // The text is returned as read, without trimming.
    return read.out;
}

bool Desktop::screenshot(const fs::path& file) const
{
    // Success needs both a good exit status and the file on disk.
    return run_tool({"import", "-window", "root", file.string()}, display_env(), 60s).ok() && fs::exists(file);
}

ToolResult Desktop::gdbus(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv {"gdbus"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_tool(argv, bus_env(), 20s);
}

// The indicator exports its item under /org/ayatana/NotificationItem/<id>
// and the menu below it, on the app's own connection to the bus.
bool Desktop::find_tray_menu()
{
    // Only success is cached; after a failure, each call searches the bus again.
    if (m_menu_owner)
        return true;
    auto names = gdbus({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                        "--method", "org.freedesktop.DBus.ListNames"});
    if (!names.ok()) {
        m_tray_failure = "ListNames: " + names.describe();
        return false;
    }
    // ListNames prints quoted names. Unique names such as ':1.42' are matched with their quotes,
    // which the substr below strips.
    const std::regex unique_name("':[0-9]+\\.[0-9]+'");
    const std::regex child_node("node ([A-Za-z0-9_]+) \\{");
    // Set before the search, so it remains the failure text when no connection matches.
    m_tray_failure = "no connection on the bus exports a menu under /org/ayatana/NotificationItem";
    for (auto it = std::sregex_iterator(names.out.begin(), names.out.end(), unique_name); it != std::sregex_iterator();
         ++it) {
        std::string name = it->str().substr(1, it->str().size() - 2);
        // Each unique name is introspected at the item path; its child nodes are item ids. The
        // first item whose Menu object offers the dbusmenu interface wins.
        auto items = gdbus({"introspect", "--session", "--dest", name, "--object-path", "/org/ayatana/NotificationItem"});
        if (!items.ok())
            continue;
        for (auto node = std::sregex_iterator(items.out.begin(), items.out.end(), child_node);
             node != std::sregex_iterator(); ++node) {
            std::string path = "/org/ayatana/NotificationItem/" + (*node)[1].str() + "/Menu";
            auto menu = gdbus({"introspect", "--session", "--dest", name, "--object-path", path});
            if (menu.ok() && menu.out.find("com.canonical.dbusmenu") != std::string::npos) {
                m_menu_owner = name;
                m_menu_path = path;
                return true;
            }
        }
    }
    return false;
}

std::map<std::string, int> Desktop::tray_items()
{
    std::map<std::string, int> items;
    if (!find_tray_menu())
        return items;
    // The layout is fetched from root id 0, depth -1 (every level), with only the 'label'
    // property.
    auto layout = gdbus({"call", "--session", "--dest", *m_menu_owner, "--object-path", m_menu_path, "--method",
                         "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "['label']"});
    if (!layout.ok()) {
        m_tray_failure = "GetLayout: " + layout.describe();
        return items;
    }
    // Matches "(id, {'label': <'text'>" in gdbus's printed layout; a label holding a single quote
    // is not matched.
    const std::regex item(R"(\((\d+), \{'label': <'([^']*)'>)");
    for (auto it = std::sregex_iterator(layout.out.begin(), layout.out.end(), item); it != std::sregex_iterator(); ++it) {
        // The texts are padded with spaces to widen the menu.
        std::string label = (*it)[2].str();
        // A label made only of spaces becomes empty, because npos + 1 wraps to 0.
        label.erase(label.find_last_not_of(' ') + 1);
        // With duplicate labels, the later item's id replaces the earlier one.
        items[label] = std::stoi((*it)[1].str());
    }
    if (items.empty())
        m_tray_failure = "no labelled item in the menu layout: " + layout.out;
    return items;
}

ToolResult Desktop::choose_tray_item(const std::string& label)
{
    auto items = tray_items();
    auto found = items.find(label);
    if (found == items.end()) {
        ToolResult missing;
        // The error names the label and the last tray failure, so the caller can report why the
        // item was missing.
        missing.err = "no tray item \"" + label + "\" (" + m_tray_failure + ")";
        return missing;
    }
    return gdbus({"call", "--session", "--dest", *m_menu_owner, "--object-path", m_menu_path, "--method",
                  "com.canonical.dbusmenu.Event", "--", std::to_string(found->second), "clicked", "<0>", "0"});
}

} // namespace e2e
