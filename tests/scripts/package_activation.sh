#!/usr/bin/env bash
# Run by tests/scripts/package_test.sh inside scripts/with-desktop: a call on
# the session bus starts the unpacked program through the package's bus
# service, and the program, running installed, takes pellary:// links back
# from a checkout's leftover desktop entry.
#
#   package_activation.sh ROOT     ROOT: the unpacked package
set -euo pipefail
root=${1:?the unpacked package}
program=$root/usr/bin/pellary

# A desktop session hands its display to the bus's activation environment.
dbus-update-activation-environment DISPLAY
services=$XDG_DATA_HOME/dbus-1/services
mkdir -p "$services" "$XDG_DATA_HOME/applications"
sed "s|^Exec=/usr/bin/pellary\$|Exec=$program|" "$root/usr/share/dbus-1/services/com.norvik.pellary.service" \
  >"$services/com.norvik.pellary.service"
grep -qx "Exec=$program" "$services/com.norvik.pellary.service"
leftover=$XDG_DATA_HOME/applications/com.norvik.pellary.desktop
printf '[Desktop Entry]\nType=Application\nName=Pellary\nExec="/gone/checkout/build/app/pellary" %%u\n' >"$leftover"

status=0
reply=$(gdbus call --session --timeout 120 --dest com.norvik.pellary --object-path /com/norvik/pellary \
  --method com.norvik.pellary.Application.OpenURLs "['pellary://search?q=abc']") || status=$?
owner=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID com.norvik.pellary |
  sed -n 's/^(uint32 \([0-9]*\),)$/\1/p') || true
stop() {
  [[ -n $owner ]] || return 0
  kill -TERM "$owner" 2>/dev/null || return 0
  for _ in $(seq 1 600); do
    kill -0 "$owner" 2>/dev/null || return 0
    sleep 0.05
  done
  echo "FAILED: the activated program did not stop on SIGTERM" >&2
  kill -KILL "$owner" 2>/dev/null || true
  return 1
}
failures=0
if [[ $status -ne 0 || $reply != "()" ]]; then
  echo "FAILED: OpenURLs did not start Pellary through the bus service (status $status, reply '$reply')" >&2
  failures=1
elif [[ $(readlink -f "/proc/$owner/exe") != "$(readlink -f "$program")" ]]; then
  echo "FAILED: com.norvik.pellary is held by $(readlink -f "/proc/$owner/exe"), not the unpacked program" >&2
  failures=1
elif [[ -e $leftover ]]; then
  echo "FAILED: the installed program left the checkout's desktop entry in place" >&2
  failures=1
else
  echo "-- the bus service started the unpacked program, which took pellary:// links back"
fi
stop || failures=1
exit $failures
