#!/usr/bin/env bash
# The chain lab: composes chains at random from one seed each, knows their
# truth without Vantrel's reader, and checks the two promises on every chain.
#   bench/lab/run.sh [--minutes M] [--family F]... [--seed S] [--jobs N] [--save]
# One line per chain, then the chains that failed, shrunk to their fewest
# steps as the commands that make them, then a summary per family; exit 1 on
# any violation. Seeds of past failures (seeds/*.json) run first.
# VANTREL_CLI names the program to check (default: a Release build here).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
cli=${VANTREL_CLI:-}
if [ -z "$cli" ]; then
  . "$top/scripts/deps.sh"
  vantrel_install_deps
  cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build/release" --target vantrel-cli vantrel_ffmpeg_module -j "$(nproc)" >/dev/null
  cli=$top/build/release/src/vantrel-cli
fi
exec python3 "$here/lab.py" --cli "$cli" "$@"
