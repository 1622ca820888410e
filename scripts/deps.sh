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
    # The fuzzers.
    clang libclang-rt-14-dev
    # The installed files' validators, the package's dependencies and its checker.
    desktop-file-utils appstream mandoc groff-base dpkg-dev lintian
    locales
    # Qt's Wayland platform: the start-up's messages for a Wayland display.
    qt6-wayland
    # quintarra-sim's shards are split in a test as its manual shows, with GNU parallel.
    parallel
    # ... and on a private one-node Slurm cluster, as the example job scripts run them.
    slurm-wlm munge
    # The machine window heard over AT-SPI, in a private D-Bus session.
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0 dbus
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
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
