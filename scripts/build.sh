#!/usr/bin/env bash
# scripts/build.sh PRESET|DIR [cmake options...]: configures and builds.
#   PRESET (a configure preset of CMakePresets.json) builds into that preset's folder.
#   DIR builds into DIR, configured with the options alone.
# The build folder is configured when it is new or when options are given. Only the target
# BUILD_TARGET is built when that is set.
set -euo pipefail
cd "$(dirname "$0")/.."
what=$1; shift
# The presets' folders are read from CMakePresets.json, the one list of builds.
if ! dir=$(cmake -DPRESET="$what" -P scripts/preset-dir.cmake 2>/dev/null); then
  dir=$what
  what=
fi
if [ ! -f "$dir/build.ninja" ] || [ $# -gt 0 ]; then
  if [ -n "$what" ]; then
    cmake --preset "$what" "$@" >/dev/null
  else
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  fi
fi
cmake --build "$dir" ${BUILD_TARGET:+--target "$BUILD_TARGET"} -- -j"$(nproc)" | grep -v '^\[' || true
test "${PIPESTATUS[0]}" -eq 0
