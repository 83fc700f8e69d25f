#!/usr/bin/env bash
# Builds the Debian packages build/package/gleaner-cli_<version>_<arch>.deb
# (the command line, no Qt) and build/package/gleaner_<version>_<arch>.deb
# (the window, depending on the first) from a release build
# (build/package/build) and checks them with lintian.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
out="$here/build/package"
build="$out/build"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# Debian's hardening and optimisation flags, as a package built by Debian gets them.
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DGLEANER_BUILD_TESTS=OFF -DGLEANER_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j2
rm -f "$out"/gleaner_*.deb "$out"/gleaner-cli_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
for deb in "$out"/gleaner-cli_*.deb "$out"/gleaner_*.deb; do
  [[ -f $deb ]] || continue
  lintian --fail-on error "$deb" || {
    echo "package: lintian found errors in $deb" >&2
    exit 1
  }
  echo "$deb"
done
