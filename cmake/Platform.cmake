# The platform layer and every system library it links. This is the one
# place that picks the platform: the headers directly in src/platform
# declare the facilities, each backend folder implements some of them, and
# the lists below give, per operating system, the backend folders and the
# default-factory file (src/platform/defaults/) that go into the build.
#
#   lirra_platform        the facilities' shared code (src/platform/*.cpp,
#                         files/, utilities/, page_bridge/), this system's
#                         display-free backends and its default factories
#   lirra_platform_gtk    with LIRRA_BUILD_APP, the desktop shell where it is
#                         the GTK one (Linux)
#   lirra_platform_macos  the macOS backends, which only run programs
#                         (osascript, launchctl, open): part of lirra_platform
#                         on macOS, and built for their tests elsewhere
#
# No other target links these libraries for the app's own code.

find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

# Shared by every system: the facilities' own code, the page bridge's
# protocol, and the backends over portable libraries.
set(lirra_platform_folders . files utilities page_bridge curl openssl gdkpixbuf)
set(lirra_platform_libraries nlohmann_json::nlohmann_json Threads::Threads CURL::libcurl OpenSSL::Crypto
    PkgConfig::SNDFILE PkgConfig::UUID PkgConfig::PIXBUF)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
  pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst xcb)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
  list(APPEND lirra_platform_folders pulse x11 gio xdg)
  list(APPEND lirra_platform_libraries PkgConfig::PULSE PkgConfig::X11 PkgConfig::GIO)
  set(lirra_platform_defaults defaults_linux.cpp)
  set(lirra_platform_shell gtk)
elseif(APPLE)
  # The backends written so far; audio input, the key tap, the clipboard,
  # accessibility, the single instance and the desktop shell have none yet.
  list(APPEND lirra_platform_folders macos)
  set(lirra_platform_defaults defaults_macos.cpp)
else()
  message(FATAL_ERROR "The platform layer has no backends for ${CMAKE_SYSTEM_NAME}")
endif()

# The .cpp files directly in each of the given folders of src/platform.
function(lirra_platform_sources out)
  set(sources)
  foreach(folder IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

lirra_platform_sources(lirra_platform_sources ${lirra_platform_folders})
add_library(lirra_platform STATIC ${lirra_platform_sources}
  ${CMAKE_SOURCE_DIR}/src/platform/defaults/${lirra_platform_defaults})
target_include_directories(lirra_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(lirra_platform PUBLIC ${lirra_platform_libraries})

if(APPLE)
  add_library(lirra_platform_macos ALIAS lirra_platform)
else()
  # Only what links it (the tests) builds it.
  lirra_platform_sources(lirra_platform_macos_sources macos)
  add_library(lirra_platform_macos STATIC EXCLUDE_FROM_ALL ${lirra_platform_macos_sources})
  target_link_libraries(lirra_platform_macos PUBLIC lirra_platform)
endif()

if(LIRRA_BUILD_APP AND lirra_platform_shell STREQUAL "gtk")
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
  lirra_platform_sources(lirra_platform_gtk_sources gtk)
  add_library(lirra_platform_gtk STATIC ${lirra_platform_gtk_sources})
  target_link_libraries(lirra_platform_gtk PUBLIC lirra_platform PkgConfig::GTK)
  # GtkImageMenuItem is deprecated but is the item whose icon the tray exports.
  target_compile_options(lirra_platform_gtk PRIVATE -Wno-deprecated-declarations)
endif()
