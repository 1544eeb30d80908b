# The platform layer and every system library it links: the display-free
# part (lirra_platform) and, with LIRRA_BUILD_APP, the GTK desktop shell's
# part (lirra_platform_gtk). No other target links these libraries for
# the app's own code.

find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xtst xcb)
pkg_check_modules(PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

lirra_library(lirra_platform platform
  nlohmann_json::nlohmann_json Threads::Threads CURL::libcurl OpenSSL::Crypto
  PkgConfig::PULSE PkgConfig::SNDFILE PkgConfig::UUID PkgConfig::X11 PkgConfig::PIXBUF PkgConfig::GIO)

if(LIRRA_BUILD_APP)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
  file(GLOB lirra_platform_gtk_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gtk/*.cpp)
  add_library(lirra_platform_gtk STATIC ${lirra_platform_gtk_sources})
  target_link_libraries(lirra_platform_gtk PUBLIC lirra_platform PkgConfig::GTK)
  # GtkImageMenuItem is deprecated but is the item whose icon the tray exports.
  target_compile_options(lirra_platform_gtk PRIVATE -Wno-deprecated-declarations)
endif()
