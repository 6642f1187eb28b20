#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libeigen3-dev libsuitesparse-dev libopenblas0-serial libomp-dev robin-map-dev zlib1g-dev
  libtinygltf-dev libassimp-dev libpng-dev libtiff-dev libfreetype-dev fonts-dejavu-core
  libcli11-dev nlohmann-json3-dev
  python3-dev pybind11-dev python3-numpy
)
if [[ "${PLENVORA_PEER_BENCH:-0}" == 1 ]]; then
  packages+=(libcgal-dev)
fi
# The desktop app: GLFW, Dear ImGui with its stb font packing, OpenGL, and a virtual display for
# its smoke run.
if [[ "${PLENVORA_STUDIO:-0}" == 1 ]]; then
  packages+=(libglfw3-dev libimgui-dev libstb-dev libgl-dev xvfb xauth)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
