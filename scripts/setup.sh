#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: packages already present are skipped, and the package lists are
# only refreshed when something is missing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  qt6-translations-l10n  # Qt's own texts in the language chosen (the window's tests load them)
  dbus-daemon  # a private bus for the test of the sleep inhibitor and the notifications
  libfmt-dev
  libssl-dev  # libcrypto: SHA-256 with the processor's SHA instructions
  libgtest-dev libgmock-dev
  libfuse3-dev fuse3 genisoimage
  gddrescue  # ddrescuelog reads the rescue maps in the end-to-end tests
  libblkid-dev  # the file system UUID of a source, read from its device
  util-linux mount e2fsprogs xfsprogs btrfs-progs ntfs-3g  # file system images on loop devices (tests/kernel)
  xvfb xauth
  dpkg-dev file fakeroot desktop-file-utils appstream lintian librsvg2-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
