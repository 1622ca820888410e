#!/usr/bin/env bash
# scripts/deps.sh [run|test]: installs the Debian packages that building and playing need
# (run, the default), or those and everything the test suite needs (test); only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config libxkbcommon-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev qt6-svg-dev
  libgl-dev libgl1-mesa-dri libglx-mesa0 libxcb1-dev
  fonts-liberation
)
if [ "${1:-run}" = test ]; then
  packages+=(
    # A virtual display, and real X input for the installed game's test; xprop tells who
    # owns a window.
    xvfb xauth xdotool x11-utils
    libgtest-dev libgmock-dev
    # The fuzzers, and the layout check of the sources.
    clang libclang-rt-14-dev clang-format
    # The installed files' validators, the package's dependencies and its checker.
    desktop-file-utils appstream mandoc groff-base dpkg-dev lintian
    # The Debian source package, built by an install test.
    debhelper build-essential
    locales
    # Qt's Wayland platform: the start-up's messages for a Wayland display.
    qt6-wayland
    # quintarra-sim's shards are split in a test as its manual shows, with GNU parallel.
    parallel
    # ... and on a private one-node Slurm cluster, as the example job scripts run them.
    slurm-wlm munge
    # The machine window heard over AT-SPI, in a private D-Bus session.
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus dbus-x11
    # Real window managers for the stacking and focus tests, and wmctrl to ask one to close a
    # window as a taskbar does.
    mutter metacity wmctrl
    # The game heard through the desktop's screen reader and speech server, speaking to libao's
    # null driver, under a window manager.
    orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng libao4
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "These packages are missing and neither root nor sudo is at hand: ${missing[*]}" >&2
  exit 1
fi
# Another package manager (unattended upgrades, the software centre) may hold apt's and dpkg's
# locks for minutes after a desktop starts: wait for them rather than fail at once.
lock_wait=${DEPS_LOCK_TIMEOUT:-300}
case $lock_wait in
  '' | *[!0-9]*) echo "deps.sh: DEPS_LOCK_TIMEOUT is not a number of seconds: $lock_wait" >&2; exit 1 ;;
esac
eval "$(apt-config shell status Dir::State::status/f lists Dir::State::lists/d cache Dir::Cache::archives/d)"
locks=("$(dirname "$status")/lock-frontend" "$(dirname "$status")/lock" "${lists%/}/lock" "${cache%/}/lock")

# The process holding a lock on one of the files, as "LOCK (process PID, NAME)"; nothing when
# none is held. Read from /proc/locks, which needs no privileges.
lock_holder() {
  local file dev id pid
  for file in "${locks[@]}"; do
    [ -e "$file" ] || continue
    dev=$((16#$(stat -L -c %D "$file")))
    id=$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) \
      "$(stat -L -c %i "$file")")
    pid=$(awk -v id="$id" '$0 !~ /->/ { for (i = 1; i <= NF; i++) if ($i == id) { print $(i - 1); exit } }' /proc/locks)
    if [ -n "$pid" ]; then
      echo "$file (process $pid, $(cat "/proc/$pid/comm" 2>/dev/null || echo gone))"
      return 0
    fi
  done
  return 1
}

# Waits up to lock_wait seconds in all until no lock is held, saying once what it waits for.
waited=0
wait_for_locks() {
  local holder said=
  while holder=$(lock_holder); do
    if [ "$waited" -ge "$lock_wait" ]; then
      echo "deps.sh: gave up after ${lock_wait}s: another package manager still holds $holder; run this again once it is done" >&2
      exit 1
    fi
    [ -n "$said" ] || echo "deps.sh: waiting up to ${lock_wait}s for another package manager to release $holder" >&2
    said=1
    sleep 1
    waited=$((waited + 1))
  done
}

# apt waits for the dpkg lock itself as well, for one taken after the check above.
apt_get() {
  wait_for_locks
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$lock_wait" "$@"; then
    local holder
    if holder=$(lock_holder); then
      echo "deps.sh: apt-get $1 failed: another package manager holds $holder" >&2
    fi
    exit 1
  fi
}

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
