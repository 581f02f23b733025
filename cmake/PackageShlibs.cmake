# Run by cpack once the files are staged (CPACK_PRE_BUILD_SCRIPTS): the
# program needs SQLCipher 4.6 (cmake/Dependencies.cmake refuses an older
# one), while the symbols it links alone would let dpkg-shlibdeps ask for
# 4.5.1. dpkg-shlibdeps takes this file before the library's own
# information; cpack removes it with the rest of debian/ after.
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/debian/shlibs.local" "libsqlcipher 1 libsqlcipher1 (>= 4.6)\n")
