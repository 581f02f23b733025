#!/usr/bin/env bash
# scripts/check-outside-programs over a copy of the source tree with one fault
# each: it fails naming the program and the package (or the place) to fix,
# and passes on the tree as it is.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"

fresh_copy() {
  rm -rf "$tree"
  mkdir -p "$tree"
  cp -r "$source_root/scripts" "$source_root/tests" "$source_root/bench" "$tree/"
  [[ -d $source_root/.ci ]] && cp -r "$source_root/.ci" "$tree/"
  return 0
}

failures=0
fail() {
  echo "FAILED: $1" >&2
  failures=$((failures + 1))
}

# name ~ fault, run in the copy ~ what the failure must name, separated by ";"
cases=(
  "x11-utils left out of install-deps~sed -i 's/ x11-utils / /' scripts/install-deps~xprop;x11-utils"
  "a test runs an unlisted tool~echo 'void f() { runTool(\"xmessage\", {}); }' >>tests/app/shell/launch/pellary_tray_integration_test.cpp~xmessage;tests/app/shell/launch/pellary_tray_integration_test.cpp"
  "a test starts a tool by its bare name~echo 'void f(QProcess& p) { p.start(\"xclip\", {}); }' >>tests/app/runtime/clipboard_integration_test.cpp~starts xclip by its name;outsideProgram(\"xclip\")"
  "a test hands a shell an unlisted tool~echo 'int f() { return std::system(\"xsel --clear\"); }' >>tests/app/runtime/clipboard_integration_test.cpp~xsel;tests/app/runtime/clipboard_integration_test.cpp"
  "a script starts an unlisted program~printf 'if true; then\n  xwd -root | cat\nfi\n' >>scripts/with-desktop~scripts/with-desktop;xwd"
  "an unlisted program after an array with a quoted parenthesis~printf \"words=(-L 'a(b)c' x)\\nxwd -root\\n\" >>scripts/with-desktop~scripts/with-desktop;xwd"
  "a listed package install-deps leaves out~echo 'zenity zenity' >>scripts/outside-programs~zenity"
)
# The package dpkg finds a program in, when it differs from the list's,
# is checked too (only where that program is installed).
if dpkg-query -S /usr/bin/xprop >/dev/null 2>&1; then
  cases+=("the package found differs from the list's~sed -i 's/^xprop .*/xprop xdotool/' scripts/outside-programs && sed -i 's/ x11-utils / /' scripts/install-deps~xprop;x11-utils")
fi

fresh_copy
if ! output=$("$tree/scripts/check-outside-programs" 2>&1); then
  fail "the tree as it is: $output"
fi

for entry in "${cases[@]}"; do
  IFS='~' read -r name fault expected <<<"$entry"
  fresh_copy
  (cd "$tree" && eval "$fault")
  if output=$("$tree/scripts/check-outside-programs" 2>&1); then
    fail "$name: the check passed"
    continue
  fi
  IFS=';' read -ra words <<<"$expected"
  for word in "${words[@]}"; do
    grep -qF -- "$word" <<<"$output" || fail "$name: the failure does not name $word: $output"
  done
done

[[ $failures -eq 0 ]] && echo "check_outside_programs_test: ${#cases[@]} faults found, the tree as it is passes"
[[ $failures -eq 0 ]]
