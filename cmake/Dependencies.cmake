find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# libcurl is loaded at the first request to a sync server, so the build uses
# its headers only (CURLOPT_PROTOCOLS_STR came with 7.85).
pkg_check_modules(LIBCURL REQUIRED libcurl>=7.85)
add_library(pellary_curl_headers INTERFACE)
target_include_directories(pellary_curl_headers SYSTEM INTERFACE ${LIBCURL_INCLUDE_DIRS})
target_link_libraries(pellary_curl_headers INTERFACE ${CMAKE_DL_LIBS})

# bookworm's own SQLCipher (3.4) lacks FTS5 and remove_diacritics 2; refuse it
# here instead of failing on the first database the program opens.
try_run(PELLARY_SQLCIPHER_RUN PELLARY_SQLCIPHER_COMPILED
  ${CMAKE_BINARY_DIR}/sqlcipher-probe ${CMAKE_CURRENT_LIST_DIR}/check_sqlcipher.c
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${SQLCIPHER_INCLUDE_DIRS}"
  COMPILE_DEFINITIONS -DSQLITE_HAS_CODEC
  LINK_LIBRARIES ${SQLCIPHER_LINK_LIBRARIES})
if(PELLARY_SQLCIPHER_COMPILED AND PELLARY_SQLCIPHER_RUN EQUAL 0)
  set(PELLARY_SQLCIPHER_USABLE TRUE)
endif()
if(NOT PELLARY_SQLCIPHER_USABLE)
  message(FATAL_ERROR
    "The SQLCipher found (${SQLCIPHER_VERSION}) lacks FTS5 with remove_diacritics 2 or is older than 4.6. "
    "Install libsqlcipher-dev from bookworm-backports: run scripts/install-deps, then delete CMakeCache.txt.")
endif()

if(PELLARY_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PELLARY_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
