#!/usr/bin/env bash
# Installs what is needed, builds, runs kape-setup and starts both programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build build -j"$(nproc)"
stage=build/stage
"$stage/bin/kape-setup" --prefix "$PWD/$stage"
"$stage/bin/KAPE_Protokollierung" &
"$stage/bin/KAPE_Auswertung" &
wait
