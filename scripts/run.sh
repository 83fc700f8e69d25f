#!/usr/bin/env bash
# Sets up, builds and starts the program. Without a display it starts under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DGLEANER_BUILD_TESTS=OFF >/dev/null
cmake --build "$here/build/release" --target gleaner gleaner-cli
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1280x900x24" "$here/build/release/ui/gleaner" "$@"
fi
exec "$here/build/release/ui/gleaner" "$@"
