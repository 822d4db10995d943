# Sourced by the bench scripts, from the top of the tree.
# bench_cli [BUILD_DIR]: the absolute path of vantrel-cli in BUILD_DIR
# (default build/release), configured and built there first when missing.
bench_cli() {
  local build=${1:-build/release}
  if [ ! -x "$build/src/vantrel-cli" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target vantrel-cli -j 2 >/dev/null
  fi
  realpath "$build/src/vantrel-cli"
}
