#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, if any is missing.
# Usage: scripts/deps.sh [test]   (with "test", also what the tests use: Xvfb, a screenshot tool)
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libsdl2-dev libstb-dev libgtest-dev libbenchmark-dev)
if [[ "${1:-}" == test ]]; then
  # xfonts-base: the X server's core fonts, without which SDL cannot draw a message box.
  packages+=(xvfb xauth xfonts-base libx11-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
else
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
