#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that
# are missing, so that a machine that has them needs no network.
#
#     tools/install-deps.sh           the build and the tests
#     tools/install-deps.sh --bench   and what bench/run compares with: Tcl
#                                     with tcllib's md5 in C, Debian's CPython
set -eu
packages=(
    cmake ninja-build g++ clang make pkg-config ccache python3
    libgtest-dev libgmock-dev
    zlib1g-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev libpcre2-dev libssl-dev libssl3 openssl
    libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core fonts-dejavu-extra
    python3-freetype python3-pil netpbm giflib-tools locales
    libx11-dev libxext-dev libxrandr-dev
    libasound2-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools gstreamer1.0-plugins-base-apps
    gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-alsa
    xvfb x11-utils x11-apps xdotool openbox icewm
    xclip python3-xlib pngcheck util-linux python3-pyftpdlib
    libcairo2-dev zenity poppler-utils qpdf
)
if [ "${1:-}" = "--bench" ]; then
    packages+=(tcl tcllib tcllib-critcl python3.11)
fi
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if [ ${#missing[@]} -ne 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# The international sort is tested under a UTF-8 English locale.
if ! locale -a 2>/dev/null | grep -qiE '^en_US\.utf-?8$'; then
    $SUDO sh -c "grep -q '^en_US.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'en_US.UTF-8 UTF-8' >> /etc/locale.gen; locale-gen"
fi
