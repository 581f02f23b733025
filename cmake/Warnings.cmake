# Applied to our own targets only; third-party headers come in as system includes.
function(pellary_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR PELLARY_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(pellary_hardening target)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT PELLARY_SANITIZE)
    target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
  endif()
endfunction()
