#!/usr/bin/env bash
# Installs what is needed, builds, runs kape-setup and starts both programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j"$(nproc)"
stage=build/stage
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: starting the programs headless (messages on stderr)." >&2
  export QT_QPA_PLATFORM=offscreen KAPE_HEADLESS=1
fi
"$stage/bin/kape-setup" --prefix "$PWD/$stage"
"$stage/bin/KAPE_Protokollierung" &
"$stage/bin/KAPE_Auswertung" &
wait
