# shellcheck shell=bash
# Sourced by scripts/test, scripts/demo and scripts/bench: the Debian packages
# that the build, the tests and the player need, and their installation when
# any is missing. `kinemor_install_deps --bench` adds what only the comparison
# benchmarks use (the speed anchors and the photographs); the build works
# without those and skips the benchmarks that need them.

kinemor_packages=(cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
                  nlohmann-json3-dev libsdl2-dev libhwy-dev xvfb xdotool)
kinemor_bench_packages=(libturbojpeg0-dev libjpeg62-turbo-dev liblz4-dev mate-backgrounds)
# The fuzz targets (clang and libFuzzer; python3 for fuzz/make_seeds.sh) and the Debian
# package (dpkg-dev and file for its library dependencies; groff-base checks the man pages).
kinemor_packages+=(clang libclang-rt-14-dev python3 dpkg-dev file groff-base)

kinemor_install_deps() {
  local wanted=("${kinemor_packages[@]}")
  [ "${1:-}" = "--bench" ] && wanted+=("${kinemor_bench_packages[@]}")
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "not a Debian system: make sure these are installed: ${wanted[*]}"
    return 0
  fi
  local missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  # Through env, since sudo drops the caller's environment.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
