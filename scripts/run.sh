#!/usr/bin/env bash
# Sets up, builds everything, installs the VST3 plug-in into ~/.vst3 and starts the standalone
# program. With --no-start it stops after installing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTOR_BUILD_DIR:-$root/build}"
config="${VANTOR_BUILD_TYPE:-Release}"

start=1
if [ "${1:-}" = "--no-start" ]; then start=0; fi

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

artefacts="$build/processor/VANTOR_artefacts/$config"
bundle="$artefacts/VST3/VANTOR.vst3"
program="$artefacts/Standalone/VANTOR"

if [ ! -d "$bundle" ] || [ ! -x "$program" ]; then
  echo "run: the build did not produce $bundle and $program" >&2
  exit 1
fi

mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/VANTOR.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "run: VST3 plug-in installed in $HOME/.vst3/VANTOR.vst3 (built at $bundle)"
echo "run: standalone program at $program"

if [ "$start" -eq 0 ]; then exit 0; fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; start the program under X with: $program" >&2
  exit 0
fi

exec "$program"
