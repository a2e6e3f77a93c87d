#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (as root).
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config
      qt6-base-dev libqt6sql6-sqlite qt6-tools-dev qt6-tools-dev-tools
      qt6-translations-l10n
      libzip-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
      sqlite3 libsqlite3-dev unzip xvfb xauth
      python3-xlrd catdoc unrtf poppler-utils
      mdbtools mdbtools-dev)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
