#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test prerequisites is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source libcurl4-openssl-dev
    libgtest-dev libbenchmark-dev
    jackd2 libjack-jackd2-0 libjack-jackd2-dev libasound2-plugins
    libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libxrender1 libfreetype6
    xvfb xdotool imagemagick x11-utils xclip xdg-utils libxml2-utils
    jack-delay
    clang libclang-rt-14-dev clang-format-14
    dpkg-dev desktop-file-utils appstream lintian
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
