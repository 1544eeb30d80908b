# `cmake --install <build> --prefix <dir>`: the executable in bin/, the
# engine's libraries and CPU variants in lib/lirra/ (found through a run path
# relative to the executable, so the installed tree can be moved), the
# tray-menu icons in share/lirra/ (the shell's resource folder, found from the
# executable), a desktop entry and the application icon in the usual sizes.

include(GNUInstallDirs)

set(LIRRA_APP_ID "com.lirra.app")
set(LIRRA_ENGINE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/lirra")
set(LIRRA_RESOURCE_DIR "${CMAKE_INSTALL_DATADIR}/lirra")

file(RELATIVE_PATH lirra_bin_to_engine "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/lirra")
file(RELATIVE_PATH lirra_bin_to_resources "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/lirra")

# The shell looks for its resources there first, then beside the executable (a build folder).
target_compile_definitions(lirra_platform_gtk PRIVATE LIRRA_RESOURCES_FROM_EXECUTABLE="${lirra_bin_to_resources}")

install(TARGETS lirra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set_target_properties(lirra PROPERTIES INSTALL_RPATH "$ORIGIN/${lirra_bin_to_engine}")

# Whatever engine libraries and CPU variants this build has (a system copy
# of the engine is not ours to install).
foreach(library whisper ggml ggml-base ${GGML_AVAILABLE_BACKENDS})
  if(NOT TARGET ${library})
    continue()
  endif()
  get_target_property(imported ${library} IMPORTED)
  get_target_property(type ${library} TYPE)
  if(imported OR NOT type MATCHES "^(SHARED|MODULE)_LIBRARY$")
    continue()
  endif()
  # The app installs no headers of the engine.
  set_target_properties(${library} PROPERTIES INSTALL_RPATH "$ORIGIN" PUBLIC_HEADER "")
  install(TARGETS ${library} LIBRARY DESTINATION ${LIRRA_ENGINE_LIBDIR} NAMELINK_SKIP)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/icons/file.png ${CMAKE_SOURCE_DIR}/icons/settings.png
              ${CMAKE_SOURCE_DIR}/icons/about.png
        DESTINATION ${LIRRA_RESOURCE_DIR}/icons)

file(GLOB lirra_icon_sizes RELATIVE ${CMAKE_SOURCE_DIR}/icons/hicolor CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/icons/hicolor/*)
foreach(size IN LISTS lirra_icon_sizes)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/hicolor/${size}/${LIRRA_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps)
endforeach()

install(CODE "set(LIRRA_DESKTOP_TEMPLATE \"${CMAKE_SOURCE_DIR}/desktop/${LIRRA_APP_ID}.desktop.in\")
set(LIRRA_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(LIRRA_APPLICATIONS_DIR \"${CMAKE_INSTALL_DATADIR}/applications\")
set(LIRRA_APP_ID \"${LIRRA_APP_ID}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/install_desktop_entry.cmake)
