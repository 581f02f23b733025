# Run by cmake --install (app/install.cmake): writes the desktop entry and
# the session-bus service with the program's installed path.
set(program "${CMAKE_INSTALL_PREFIX}/${PELLARY_ENTRY_BINDIR}/pellary")
# Both files hold the path unquoted.
string(REGEX MATCH "[] \t\"'\\\\`$%;[]" reserved "${program}")
if(reserved)
  message(FATAL_ERROR "Pellary cannot be installed as ${program}: the desktop entry and the bus service name it unquoted, which \"${reserved}\" does not allow.")
endif()

file(STRINGS "${PELLARY_ENTRY_SOURCES}/com.norvik.pellary.desktop" lines)
set(entry "")
foreach(line IN LISTS lines)
  if(line MATCHES "^Exec=")
    set(line "Exec=${program} %u")
  endif()
  string(APPEND entry "${line}\n")
endforeach()
file(WRITE "${PELLARY_ENTRY_OUTPUT}/com.norvik.pellary.desktop" "${entry}")

set(PELLARY_INSTALLED_PROGRAM "${program}")
configure_file("${PELLARY_ENTRY_SOURCES}/com.norvik.pellary.service.in"
               "${PELLARY_ENTRY_OUTPUT}/com.norvik.pellary.service" @ONLY)
