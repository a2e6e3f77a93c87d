#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test:
# the normal build, then the bus control's tests under ASan/UBSan and TSan,
# and the logging library's tests (the event writer's thread) under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen KAPE_HEADLESS=1

cmake --preset default >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The sanitizer runs cover the bus control library's tests, and under TSan the logging program's too.
compgen -G "tests/buscontrol/*.cpp" >/dev/null || exit 0
for preset in asan tsan; do
  targets=(test_buscontrol)
  [ "$preset" = tsan ] && targets+=(test_logger)
  cmake --preset "$preset" >/dev/null
  cmake --build "build-$preset" -j"$jobs" --target "${targets[@]}"
  # Reports that Debian's uninstrumented Qt gives falsely are suppressed by name.
  TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp" ctest --test-dir "build-$preset" --output-on-failure -j"$jobs"
done
