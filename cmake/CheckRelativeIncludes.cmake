# cmake -DROOT=<top of a tree> [-DSTAMP=<file>] -P CheckRelativeIncludes.cmake
# Fails, naming each file and line, when a source below ROOT's core/, ui/ or
# app/ includes a path with a ".." in it; touches STAMP when none does.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT names the top of the tree to check")
endif()
set(climbing)
foreach(folder core ui app)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\.[/\">]")
    file(RELATIVE_PATH name ${ROOT} ${file})
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      list(APPEND climbing "  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(climbing)
  list(JOIN climbing "\n" listing)
  message(FATAL_ERROR "An include climbs out of its folder, past the walls between the rooms:\n${listing}\n"
                      "Include a header by its path from the top (core/..., ui/..., app/...): a room sees only "
                      "the rooms below it, in the order README.md gives.")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
