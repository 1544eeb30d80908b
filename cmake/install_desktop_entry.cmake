# Run by `cmake --install`: writes the desktop entry with the installed
# executable's full path, which is known only now (--prefix may change it).
# LIRRA_DESKTOP_TEMPLATE, LIRRA_BINDIR, LIRRA_APPLICATIONS_DIR and
# LIRRA_APP_ID are set by the install code before this script.

function(lirra_install_path dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

lirra_install_path("${LIRRA_BINDIR}" bindir)
lirra_install_path("${LIRRA_APPLICATIONS_DIR}" applications)
set(executable "${bindir}/lirra")
# Quoted, the path may hold spaces; these few characters would need escapes
# of two kinds at once, and no install folder has them.
if(executable MATCHES "[\"`$\\\\%\n]")
  message(FATAL_ERROR "The desktop entry cannot name ${executable}: choose an install folder without \" ` $ \\ or %")
endif()
set(LIRRA_EXEC "\"${executable}\"")

set(entry "$ENV{DESTDIR}${applications}/${LIRRA_APP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${LIRRA_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
