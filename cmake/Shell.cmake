# The desktop shell: the embedding tool, the front end's file table, the
# display-independent UI library and, with LIRRA_BUILD_APP, the `lirra`
# executable (GTK + WebKitGTK + AppIndicator).

set(LIRRA_FRONTEND_DIST "${CMAKE_SOURCE_DIR}/frontend/dist"
    CACHE PATH "Build output of the front end, embedded into the executable")

pkg_check_modules(LIRRA_GLIB REQUIRED IMPORTED_TARGET glib-2.0)

add_executable(lirra-embed ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(lirra-embed PRIVATE PkgConfig::BROTLI PkgConfig::LIRRA_GLIB)

set(LIRRA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${LIRRA_GENERATED_DIR})

# lirra_embed_assets(<output.cpp> <dir>...): the file table of the given
# folders (a later folder's file replaces an earlier one of the same path).
# A folder's files are the table's inputs; for the built front end, whose
# file names change with each build, the index.html that every build writes
# stands for them all, so that a new front-end build does not configure the
# build folder again.
function(lirra_embed_assets output)
  set(inputs)
  foreach(dir IN LISTS ARGN)
    if(dir STREQUAL LIRRA_FRONTEND_DIST AND EXISTS ${dir}/index.html)
      list(APPEND inputs ${dir}/index.html)
    else()
      file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*")
      list(APPEND inputs ${files})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${output}
    COMMAND lirra-embed assets ${output} ${ARGN}
    DEPENDS lirra-embed ${inputs}
    COMMENT "Embedding ${ARGN}"
    VERBATIM)
endfunction()

function(lirra_embed_file mode output function input)
  add_custom_command(OUTPUT ${output}
    COMMAND lirra-embed ${mode} ${output} ${function} ${input}
    DEPENDS lirra-embed ${input}
    VERBATIM)
endfunction()

lirra_embed_file(text ${LIRRA_GENERATED_DIR}/bridge_script.cpp bridge_script_source
  ${CMAKE_SOURCE_DIR}/src/ui/bridge.js)
lirra_embed_file(bytes ${LIRRA_GENERATED_DIR}/app_icon.cpp app_icon_png
  ${CMAKE_SOURCE_DIR}/icons/icon.png)

file(GLOB lirra_ui_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/*.cpp)
list(FILTER lirra_ui_sources EXCLUDE REGEX "_embedded\\.cpp$")
add_library(lirra_ui STATIC ${lirra_ui_sources})
target_include_directories(lirra_ui PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(lirra_ui PUBLIC lirra_core PkgConfig::BROTLI)

# The tray-menu icons are resources beside the executable.
foreach(icon file settings about)
  configure_file(${CMAKE_SOURCE_DIR}/icons/${icon}.png ${CMAKE_BINARY_DIR}/icons/${icon}.png COPYONLY)
endforeach()

if(LIRRA_BUILD_APP)
  # Everything of the executable but its file table, so that a test build can
  # run the same shell over pages of its own.
  add_library(lirra_shell OBJECT
    ${CMAKE_SOURCE_DIR}/src/main.cpp
    ${CMAKE_SOURCE_DIR}/src/ui/application_context_embedded.cpp
    ${LIRRA_GENERATED_DIR}/bridge_script.cpp
    ${LIRRA_GENERATED_DIR}/app_icon.cpp)
  target_include_directories(lirra_shell PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(lirra_shell PUBLIC lirra_ui lirra_core lirra_platform_gtk)

  if(NOT EXISTS ${LIRRA_FRONTEND_DIST}/index.html)
    message(WARNING "No front end at ${LIRRA_FRONTEND_DIST} (run scripts/build-frontend): "
                    "lirra embeds an empty file table")
  endif()
  lirra_embed_assets(${LIRRA_GENERATED_DIR}/frontend_assets.cpp ${LIRRA_FRONTEND_DIST})
  add_executable(lirra ${LIRRA_GENERATED_DIR}/frontend_assets.cpp)
  target_link_libraries(lirra PRIVATE lirra_shell)
endif()
