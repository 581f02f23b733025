# How the program installs (cmake --install, and the Debian package that
# scripts/package makes from the same rules): the program, its two libraries
# in a private folder beside it, the desktop entry that handles pellary://
# links, the icon, the session-bus service that starts Pellary for a call
# when none runs, the AppStream metadata and the manual page. Nothing goes
# under a user's home.
include(GNUInstallDirs)

set(PELLARY_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/pellary)
# Relative, so the installed tree works wherever the prefix puts it.
file(RELATIVE_PATH pellary_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${PELLARY_PRIVATE_LIBDIR})
set_target_properties(pellary PROPERTIES INSTALL_RPATH "$ORIGIN/${pellary_bin_to_lib}")
# The UI library finds the core library beside it.
set_target_properties(PellaryCore PellaryUI PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS pellary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Private libraries: the versioned file and its SONAME link, no development link.
install(TARGETS PellaryCore PellaryUI LIBRARY DESTINATION ${PELLARY_PRIVATE_LIBDIR} NAMELINK_SKIP)

# The desktop entry and the bus service name the installed program by its full
# path: a `pellary` earlier on PATH (a checkout's link in ~/.local/bin) must
# not take its links. The prefix is known only when installing.
set(pellary_installed_dir ${CMAKE_CURRENT_BINARY_DIR}/installed)
install(CODE "set(PELLARY_ENTRY_SOURCES ${CMAKE_CURRENT_SOURCE_DIR})
  set(PELLARY_ENTRY_OUTPUT ${pellary_installed_dir})
  set(PELLARY_ENTRY_BINDIR ${CMAKE_INSTALL_BINDIR})")
install(SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/install_entries.cmake)
install(FILES ${pellary_installed_dir}/com.norvik.pellary.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pellary_installed_dir}/com.norvik.pellary.service DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/services)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/com.norvik.pellary.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/com.norvik.pellary.metainfo.xml
               ${pellary_installed_dir}/com.norvik.pellary.metainfo.xml @ONLY)
install(FILES ${pellary_installed_dir}/com.norvik.pellary.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page, written by hand (app/pellary.1.in) with the version put in.
set(pellary_man_page ${CMAKE_CURRENT_BINARY_DIR}/pellary.1)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/pellary.1.in ${pellary_man_page} @ONLY)
# gzip -n: no time stamp, so that the same sources give the same package.
add_custom_command(OUTPUT ${pellary_man_page}.gz
  COMMAND gzip -9 -n -k -f ${pellary_man_page}
  DEPENDS ${pellary_man_page}
  COMMENT "Compressing the manual page of pellary"
  VERBATIM)
add_custom_target(pellary_man_page ALL DEPENDS ${pellary_man_page}.gz)
install(FILES ${pellary_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
