# test_ui: the asset table (compiled from fixture_dist by the app's own tool),
# the bridge's native side and, when the app is built, the real executable
# under a virtual display.
set(ui_generated ${CMAKE_CURRENT_BINARY_DIR}/ui_generated)
file(MAKE_DIRECTORY ${ui_generated})
lirra_embed_assets(${ui_generated}/fixture_assets.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/fixture_dist)

lirra_test(test_ui ui lirra_ui)
target_sources(test_ui PRIVATE ${ui_generated}/fixture_assets.cpp)

if(TARGET lirra_shell)
  # The same shell over the real front end with pages of the tests laid over
  # it; they drive the bridge from inside the web views.
  lirra_embed_assets(${ui_generated}/probe_assets.cpp ${LIRRA_FRONTEND_DIST}
    ${CMAKE_CURRENT_SOURCE_DIR}/ui/probe_pages)
  add_executable(lirra-probe ${ui_generated}/probe_assets.cpp)
  target_link_libraries(lirra-probe PRIVATE lirra_shell)
  # Beside the app, so that it finds the same resources.
  set_target_properties(lirra-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The same probes with a main page that is loaded twice.
  lirra_embed_assets(${ui_generated}/reload_probe_assets.cpp ${LIRRA_FRONTEND_DIST}
    ${CMAKE_CURRENT_SOURCE_DIR}/ui/probe_pages ${CMAKE_CURRENT_SOURCE_DIR}/ui/reload_probe)
  add_executable(lirra-reload-probe ${ui_generated}/reload_probe_assets.cpp)
  target_link_libraries(lirra-reload-probe PRIVATE lirra_shell)
  set_target_properties(lirra-reload-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # Pages that report each load and a bridge answer, for the web process tests.
  lirra_embed_assets(${ui_generated}/process_probe_assets.cpp ${LIRRA_FRONTEND_DIST}
    ${CMAKE_CURRENT_SOURCE_DIR}/ui/probe_pages ${CMAKE_CURRENT_SOURCE_DIR}/ui/process_probe)
  add_executable(lirra-process-probe ${ui_generated}/process_probe_assets.cpp)
  target_link_libraries(lirra-process-probe PRIVATE lirra_shell)
  set_target_properties(lirra-process-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(test_ui lirra lirra-probe lirra-reload-probe lirra-process-probe lirra-test-tray-host)
  target_compile_definitions(test_ui PRIVATE
    LIRRA_APP="$<TARGET_FILE:lirra>"
    LIRRA_TRAY_HOST="$<TARGET_FILE:lirra-test-tray-host>"
    LIRRA_PROBE_APP="$<TARGET_FILE:lirra-probe>"
    LIRRA_RELOAD_PROBE_APP="$<TARGET_FILE:lirra-reload-probe>"
    LIRRA_PROCESS_PROBE_APP="$<TARGET_FILE:lirra-process-probe>"
    LIRRA_FRONTEND_DIST="${LIRRA_FRONTEND_DIST}")
endif()
