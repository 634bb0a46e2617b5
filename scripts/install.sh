#!/usr/bin/env bash
# Brings a Debian 12 machine (as root) to everything the build and the tests need.
# Does nothing that is already done.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential g++ clang clang-format libclang-rt-14-dev cmake ninja-build pkg-config
  libwebkit2gtk-4.1-dev webkit2gtk-driver libgtk-3-dev libegl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev libssl-dev libsodium-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11 libicu-dev python3-gi gir1.2-gcr-3 gir1.2-atspi-2.0 at-spi2-core
  portaudio19-dev pulseaudio pulseaudio-utils libasound2-plugins
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool imagemagick poppler-utils time
  chromium python3-onnx python3-numpy curl ca-certificates
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "install: apt packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.korvane-lock-stamp
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  echo "install: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

bash scripts/fetch-onnxruntime.sh
