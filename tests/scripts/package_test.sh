#!/usr/bin/env bash
# The Debian package as a user gets it: packs the build given (its pellary and
# manual page built), checks the package with lintian (no errors), unpacks it
# into a temporary root and checks that every file lands where the desktop
# looks for it, that the entries name the installed program, that the program
# finds its own libraries there and answers --version, and that the desktop
# entry and the AppStream metadata pass their validators. Then a call on a
# private session bus starts the unpacked program through the package's bus
# service (package_activation.sh).
#
#   tests/scripts/package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?the build folder}" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAILED: cpack" >&2
  exit 1
fi
debs=("$work"/out/pellary_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || {
  echo "FAILED: no single pellary_*.deb in $work/out" >&2
  exit 1
}
deb=${debs[0]}
echo "-- $(basename "$deb")"

# Dependencies: from the linked libraries and the QML imports; libcurl, loaded at run time, by hand.
depends=$(dpkg-deb --field "$deb" Depends)
echo "-- Depends: $depends"
declare -A depended=()
while read -r alternatives; do
  for name in ${alternatives//|/ }; do
    [[ $name =~ ^[a-z0-9][a-z0-9.+-]+$ ]] && depended[$name]=1
  done
done < <(tr ',' '\n' <<<"$depends" | sed 's/([^)]*)//g')
# SQLCipher 4.6 at the least: the symbols alone would let an older one in.
grep -qE '(^|, )libsqlcipher1 \(>= 4\.6\)(,|$)' <<<"$depends" || fail "Depends does not ask for libsqlcipher1 (>= 4.6)"
grep -qF 'libsqlcipher1 (>= 4.5' <<<"$depends" && fail "Depends still lets libsqlcipher1 4.5 in"
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6quick6 libqt6dbus6 libsqlcipher1 libsecret-1-0 \
  libssl3 libcurl4 libicu72 libxcb1 qml6-module-qtquick qml6-module-qtquick-controls \
  qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml-workerscript; do
  [[ -n ${depended[$package]:-} ]] || fail "Depends lacks $package"
done

# lintian: errors fail; warnings are shown (the report explains each).
lintian_status=0
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
elif [[ $lintian_status -ne 0 && $lintian_status -ne 2 ]]; then
  # 2: only tags below errors were found.
  fail "lintian failed ($lintian_status)"
fi

root=$work/root
dpkg-deb --extract "$deb" "$root"
expected=(
  usr/bin/pellary
  usr/share/applications/com.norvik.pellary.desktop
  usr/share/dbus-1/services/com.norvik.pellary.service
  usr/share/icons/hicolor/scalable/apps/com.norvik.pellary.svg
  usr/share/metainfo/com.norvik.pellary.metainfo.xml
  usr/share/man/man1/pellary.1.gz
  usr/share/doc/pellary/copyright
  usr/share/doc/pellary/changelog.Debian.gz
)
for file in "${expected[@]}"; do
  [[ -f $root/$file ]] || fail "the package lacks /$file"
done
for library in PellaryCore PellaryUI; do
  compgen -G "$root/usr/lib/pellary/lib$library.so.*" >/dev/null || fail "the package lacks lib$library in /usr/lib/pellary"
done
# Nothing but what belongs to the system's folders.
while read -r path; do
  case $path in
    ./usr/bin/* | ./usr/lib/pellary/* | ./usr/share/applications/* | ./usr/share/dbus-1/services/* | \
      ./usr/share/icons/hicolor/* | ./usr/share/metainfo/* | ./usr/share/man/man1/* | ./usr/share/doc/pellary/*) ;;
    *) [[ -d $root/$path ]] || fail "unexpected file $path" ;;
  esac
done < <(cd "$root" && find . -mindepth 1)

grep -qx 'Exec=/usr/bin/pellary %u' "$root/usr/share/applications/com.norvik.pellary.desktop" ||
  fail "the desktop entry does not start /usr/bin/pellary with the link"
grep -qx 'MimeType=x-scheme-handler/pellary;' "$root/usr/share/applications/com.norvik.pellary.desktop" ||
  fail "the desktop entry does not handle pellary:// links"
grep -qx 'Name=com.norvik.pellary' "$root/usr/share/dbus-1/services/com.norvik.pellary.service" ||
  fail "the bus service does not own com.norvik.pellary"
grep -qx 'Exec=/usr/bin/pellary' "$root/usr/share/dbus-1/services/com.norvik.pellary.service" ||
  fail "the bus service does not start /usr/bin/pellary"
desktop-file-validate "$root/usr/share/applications/com.norvik.pellary.desktop" ||
  fail "desktop-file-validate refuses the desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.norvik.pellary.metainfo.xml" ||
  fail "appstreamcli refuses the metainfo"
# The manual page as man shows it: each command with what it does, the exit
# codes, the files, the keyring and the sync server.
# Piped, man leaves out the bold and the underlines; in the C locale its
# hyphens stay hyphens.
page=$(LC_ALL=C MANWIDTH=200 man -l "$root/usr/share/man/man1/pellary.1.gz" 2>"$work/man.log") ||
  fail "man cannot show the manual page: $(cat "$work/man.log")"
[[ ! -s $work/man.log ]] || fail "man warns about the manual page: $(cat "$work/man.log")"
manual_entries=(
  "search QUERY~Prints the entries that match"
  "set N~Puts the Nth entry of the panel's list"
  "clear~Asks \"Clear the tabrel?\""
  "toggle-incognito~Turns incognito (not recording) on or off"
  "save-snippet [TITLE]~Keeps the clipboard's text as a snippet"
  "save-selection~Keeps what is selected in another program"
  "show-menu~Opens the Pellary menu"
  "toggle-search~Opens or closes the search panel"
  "settings~Opens the settings window"
  "pellary://URL~Follows pellary:// links"
  "--help~Prints what each command does"
  "--version~Prints the version"
  "EXIT STATUS~Pellary is not running"
  "FILES~tabrel.sqlite"
  "KEYRING~never in a file"
  "SYNC SERVER~tabrel-erased"
  "WHAT IT DOES NOT DO~It recognises no text in images"
)
for entry in "${manual_entries[@]}"; do
  name=${entry%%~*} description=${entry#*~}
  # The name heads its entry (or section); what it does follows within a few lines.
  grep -A10 -F -- "$name" <<<"$page" | grep -qF -- "$description" ||
    fail "the manual page lacks \"$name\" with \"$description\""
done

# The unpacked program finds its libraries beside it, not in the build.
program=$root/usr/bin/pellary
runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ $runpath == '$ORIGIN/../lib/pellary' ]] || fail "the program's RUNPATH is '$runpath'"
if unresolved=$(ldd "$program" | grep -E 'not found|'"$build"); then
  fail "the unpacked program loads libraries from elsewhere: $unresolved"
fi
version=$("$program" --version) || fail "the unpacked program's --version failed"
[[ $version =~ ^pellary\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed '$version'"

# The bus service starts the unpacked program, which runs as installed.
"$(dirname "$0")/../../scripts/with-desktop" "$(dirname "$0")/package_activation.sh" "$root" ||
  fail "starting the unpacked program through its bus service"

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "-- the package passed"
