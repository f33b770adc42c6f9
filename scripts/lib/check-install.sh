#!/usr/bin/env bash
# Called by scripts/test with a configured and built build folder: installs it into
# BUILD/stage, checks what was installed (programs, libkinemor and its SONAME, headers that
# each compile alone, the CMake and pkg-config packages, man pages), makes the Debian
# package and lists it, then builds examples/ against the staged install and runs them on
# a demo movie.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "$1" && pwd)
stage=$build/stage
jobs=${KINEMOR_JOBS:-$(nproc)}
fail() { echo "check-install: $*" >&2; exit 1; }

version=$(sed -n 's/^project(kinemor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null

for f in bin/kinemor bin/kinemor-tool include/kinemor/kinemor.h include/kinemor/reader.h \
         include/kinemor/version.h include/kinemor/engine/movie.h \
         share/man/man1/kinemor.1 share/man/man1/kinemor-tool.1 share/doc/kinemor/LICENSE; do
  [ -e "$stage/$f" ] || fail "not installed: $f"
done
libdir=$(dirname "$(find "$stage" -name libkinemor.a | head -1)")
[ -f "$libdir/libkinemor.a" ] || fail "libkinemor.a not installed"
[ -L "$libdir/libkinemor.so" ] || fail "libkinemor.so not installed"
readelf -d "$libdir/libkinemor.so.$version" | grep -q "SONAME.*\[libkinemor.so.$major\]" ||
  fail "libkinemor.so.$version has no SONAME libkinemor.so.$major"
[ -f "$libdir/cmake/Kinemor/KinemorConfigVersion.cmake" ] || fail "no CMake package"
for page in kinemor kinemor-tool; do
  warnings=$(groff -man -Tutf8 -ww -z "$stage/share/man/man1/$page.1" 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion kinemor)" = "$version" ] || fail "kinemor.pc does not say $version"
# Every installed header compiles on its own with the package's flags.
read -r -a cflags <<<"$(pkg-config --cflags kinemor)"
while IFS= read -r h; do
  echo "#include \"${h#./}\"" | g++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror \
    "${cflags[@]}" -x c++ - || fail "$h does not compile on its own"
done < <(cd "$stage/include/kinemor" && find . -name '*.h' | sort)
# A program linked through pkg-config, on the engine API that every build has.
cat >"$build/pc_check.cpp" <<'EOF'
#include <cstdio>
#include <kinemor/kinemor.h>
int main() {
  kinemor::MovieDesc desc{};
  std::printf("%s %d\n", KINEMOR_VERSION_STRING, kinemor::MovieIsPlaying(&desc));
}
EOF
read -r -a libs <<<"$(pkg-config --libs kinemor)"
g++ -std=c++20 "${cflags[@]}" "$build/pc_check.cpp" -o "$build/pc_check" "${libs[@]}"
[ "$(LD_LIBRARY_PATH=$libdir "$build/pc_check")" = "$version 0" ] || fail "pkg-config program"
echo "installed into $stage: programs, libkinemor $version (SONAME libkinemor.so.$major)," \
  "$(find "$stage/include" -name '*.h' | wc -l) headers, CMake and pkg-config packages, man pages"

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kinemor_"$version"_*.deb)
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/kinemor ./usr/bin/kinemor-tool ./usr/include/kinemor/kinemor.h \
         "./usr/lib/libkinemor.so.$version" ./usr/lib/pkgconfig/kinemor.pc \
         ./usr/share/man/man1/kinemor.1; do
  grep -q " $f\$" <<<"$listing" || fail "$deb lacks $f"
done
echo "$(basename "$deb"): $(grep -c . <<<"$listing") entries; depends: $(dpkg-deb -f "$deb" Depends)"

echo "== examples against the installed package"
ex=$build/examples
rm -rf "$ex"
cmake -S examples -B "$ex" -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$ex" -j "$jobs" >/dev/null
movie=$ex/demo.kmv
"$stage/bin/kinemor-tool" demo "$movie" --codec dxr --audio ima --seconds 1 --size 64x48 >/dev/null
"$ex/engine_user_buffers" "$movie"
if [ ! -x "$ex/to_png" ] && [ ! -x "$ex/play_sdl" ]; then
  echo "the installed library has no MovieReader: to_png and play_sdl were not built or run"
  exit 0
fi
for tool in to_png play_sdl; do [ -x "$ex/$tool" ] || fail "$tool was not built"; done
mkdir -p "$ex/png" "$ex/tool_png"
"$ex/to_png" "$movie" "$ex/png"
"$stage/bin/kinemor-tool" frames "$movie" "$ex/tool_png" --format rgb888 >/dev/null
pngs=$(find "$ex/png" -name 'frame_*.png' | wc -l)
expected=$(find "$ex/tool_png" -name 'frame_*.png' | wc -l)
[ "$pngs" -gt 0 ] && [ "$pngs" -eq "$expected" ] ||
  fail "to_png wrote $pngs PNG files, kinemor-tool frames $expected"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 30 "$ex/play_sdl" "$movie" ||
  fail "play_sdl failed on $movie"
echo "examples: to_png wrote $pngs frames (as kinemor-tool frames), play_sdl played the movie"
