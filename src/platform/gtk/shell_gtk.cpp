/*
 * Holds the GTK shell's state and starts it. Shell keeps the window records in a map keyed by
 * label, used only on the main thread. It mirrors the labels and visible labels in two sets under
 * a mutex, for other threads. run_gtk_shell stores the options, sets the default icon and creates
 * the web context with its data and cache folders and the app scheme. It then creates the declared
 * windows in order, runs the setup hook with a GtkDesktopShell, and enters gtk_main.
 * open_gtk_display must come first: it takes ownership of the main context, which
 * assert_main_thread checks.
 */
#include <filesystem>

#include "platform/files/executable_path.h"
#include "platform/files/folders.h"
#include "platform/files/temp_folder.h"
#include "platform/gtk/shell_state.h"
#include "platform/utilities/debug_log.h"

namespace platform::gtk {

Shell& Shell::instance()
{
    static Shell shell;
    return shell;
}

WindowResult Shell::create_window(const WindowSettings& settings)
{
    assert_main_thread();
    // A duplicate label is rejected before anything is built.
    if (m_windows.contains(settings.label))
        return std::unexpected("a window with label `" + settings.label + "` already exists");
    auto record = std::make_unique<WindowRecord>();
    record->settings = settings;
    // The counter only grows, so ids start at 1 and are never given out twice. A record's default
    // id of 0 matches no window.
    record->view_id = ++m_last_view_id;
    // The view is built first because build_window places an existing view in the window.
    build_web_view(*record);
    build_window(*record);
    {
        // The sets are filled before the record is stored. Tasks queued from other threads still
        // find it, because they run on the main thread after this function returns.
        std::lock_guard lock(m_labels_mutex);
        m_labels.insert(settings.label);
        if (settings.visible)
            m_visible.insert(settings.label);
    }
    m_windows.emplace(settings.label, std::move(record));
    return {};
}

WindowRecord* Shell::find(std::string_view label)
{
    assert_main_thread();
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.get();
}

WindowRecord* Shell::find_view(std::uint64_t view_id)
{
    assert_main_thread();
    for (auto& [label, record] : m_windows)
        if (record->view_id == view_id)
            return record.get();
    return nullptr;
}

void Shell::for_each_window(const std::function<void(WindowRecord&)>& visit)
{
    assert_main_thread();
    for (auto& [label, record] : m_windows)
        visit(*record);
}

void Shell::forget(std::uint64_t view_id)
{
    assert_main_thread();
    // Only the first record with this id is removed. on_page_gone is called even when no record
    // has the id.
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (it->second->view_id != view_id)
            continue;
        {
            std::lock_guard lock(m_labels_mutex);
            m_labels.erase(it->first);
            m_visible.erase(it->first);
        }
        m_windows.erase(it);
        break;
    }
    if (options.on_page_gone)
        options.on_page_gone(view_id);
}

bool Shell::label_exists(std::string_view label)
{
    std::lock_guard lock(m_labels_mutex);
    return m_labels.contains(label);
}

void Shell::set_visible(std::string_view label, bool visible)
{
    std::lock_guard lock(m_labels_mutex);
    // Hiding always removes the label. Showing adds it only for a known label, so a late request
    // for a forgotten window brings no label back.
    if (!visible)
        m_visible.erase(std::string(label));
    else if (m_labels.contains(label))
        m_visible.emplace(label);
}

bool Shell::is_visible(std::string_view label)
{
    std::lock_guard lock(m_labels_mutex);
    return m_visible.contains(label);
}

namespace {

std::optional<std::filesystem::path> executable_dir()
{
    auto path = current_executable_path();
    if (!path)
        return std::nullopt;
    return path->parent_path();
}

std::filesystem::path cache_dir()
{
    const char* xdg = g_getenv("XDG_CACHE_HOME");
    // A relative XDG_CACHE_HOME is ignored, as the XDG base-directory rules require.
    if (xdg && g_path_is_absolute(xdg))
        return xdg;
    // Falls back to ~/.cache, or to .cache in the temp folder when there is no home folder.
    return home_dir().value_or(temp_dir()) / ".cache";
}

class GtkDesktopShell : public DesktopShell {
public:
    explicit GtkDesktopShell(const RgbaImage& icon) : m_icon(icon) {}

    AppHandlePtr app_handle() override { return gtk_app_handle(); }

    // Installed, resources sit where the install rules put them (../share/lirra);
    // in a build tree, beside the executable.
    std::optional<std::filesystem::path> resource_dir() override
    {
        auto dir = executable_dir();
        if (!dir)
            return std::nullopt;
        std::error_code error;
        auto installed = *dir / LIRRA_RESOURCES_FROM_EXECUTABLE;
        // A failure to check the installed folder counts as "not installed", and the build-tree
        // layout is used.
        if (std::filesystem::is_directory(installed, error))
            return installed.lexically_normal();
        return dir;
    }

    // No Dock and no application menu bar exist here: every policy already holds.
    ShellResult set_activation_policy(ActivationPolicy) override { return {}; }

    const RgbaImage& default_window_icon() override { return m_icon; }

    ShellResult create_tray_icon(TrayIcon tray) override { return create_tray(std::move(tray), gtk_app_handle()); }

    bool tray_host_present() override { return status_notifier_host_present(); }

private:
    // Refers to the icon in the shell's options, which belong to the static Shell and outlive this
    // object.
    const RgbaImage& m_icon;
};

void set_default_icon(const RgbaImage& icon)
{
    // An empty image leaves GTK without a default icon.
    if (icon.pixels.empty())
        return;
    GBytes* bytes = g_bytes_new(icon.pixels.data(), icon.pixels.size());
    // The image is read as 8-bit RGBA, with rows of width × 4 bytes. The pixbuf keeps its own
    // reference to the bytes.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                           int(icon.height), int(icon.width * 4)));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf.get());
}

WebKitWebContext* create_web_context(const std::string& identifier)
{
    // Kept apart from the program's own files: pages' local storage lives in
    // a folder named after the identifier.
    auto data = data_home_dir().value_or(temp_dir()) / identifier;
    auto cache = cache_dir() / identifier;
    GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    // The context keeps its own reference to the manager, and the caller receives the context's
    // only reference.
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
    register_scheme(context);
    return context;
}

} // namespace

} // namespace platform::gtk

namespace platform {

ShellResult open_gtk_display()
{
    // Fails when no display can be opened.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("failed to initialize GTK: cannot open the display"));
    // The main thread owns the main context from here on, so that GTK work
    // before the event loop runs counts as main-thread work.
    g_main_context_acquire(g_main_context_default());
    return {};
}

ShellResult run_gtk_shell(ShellOptions options, SetupHook setup)
{
    using namespace gtk;
    assert_main_thread();
    Shell& shell = Shell::instance();
    shell.options = std::move(options);
    g_set_application_name(shell.options.product_name.c_str());
    set_debug_sink(log_debug);
    set_default_icon(shell.options.icon);
    shell.context = create_web_context(shell.options.identifier);

    for (const WindowSettings& window : shell.options.windows) {
        // Start-up stops at the first window that cannot be created. The windows built before it
        // stay.
        if (auto created = shell.create_window(window); !created)
            return std::unexpected("failed to create window `" + window.label + "`: " + created.error());
    }
    GtkDesktopShell desktop(shell.options.icon);
    // The desktop object is passed by reference and lives on this stack frame until gtk_main
    // returns.
    if (auto ready = setup(desktop); !ready)
        return std::unexpected("setup hook failed: " + ready.error());
    gtk_main();
    return {};
}

} // namespace platform
