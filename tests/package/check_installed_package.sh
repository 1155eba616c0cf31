#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds the package host against it twice,
# through find_package(Vorla) and through pkg-config, and runs each: it opens a journey, captures a
# passport through the library's pages, runs the liveness check and draws the screens. Last, a host
# that adds the source tree with add_subdirectory is configured: it gets the library and nothing more.
# Usage: check_installed_package.sh BUILD_DIR SOURCE_DIR CXX_COMPILER "EXTRA_FLAGS"
set -euo pipefail
build="$1"
source="$2"
cxx="$3"
flags="${4:-}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "package: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
if [[ -e "$scratch/prefix/include/vorla/service/network_helper.h" ]]; then
  fail "an internal header was installed"
fi

cmake -S "$source/examples/package_host" -B "$scratch/host" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$scratch/configure.log" ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/host" >"$scratch/build.log" || { cat "$scratch/build.log"; exit 1; }
echo "package: the CMake host, with a still photo as its camera"
"$scratch/host/package_host" "$scratch/cmake-host" || fail "the CMake host failed"

export PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig:$scratch/prefix/lib/x86_64-linux-gnu/pkgconfig"
cflags="$(pkg-config --cflags vorla)"
[[ "$cflags" != *-std=* ]] || fail "pkg-config forces a language level: $cflags"
[[ "$cflags" != *sphinxbase* ]] || fail "pkg-config hands the host pocketsphinx's include folders: $cflags"
# A host on a later language level than the library's own.
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++2b $flags "$source/examples/package_host/main.cpp" -o "$scratch/pc_host" $cflags \
  $(pkg-config --static --libs vorla) || fail "the pkg-config host does not build"
echo "package: the pkg-config host, with the camera the library reads from VORLA_CAMERA"
VORLA_CAMERA="still:$scratch/cmake-host/passport.png" "$scratch/pc_host" "$scratch/pc-host" ||
  fail "the pkg-config host failed"

cmake -S "$source/tests/package/subproject" -B "$scratch/subproject" -DVORLA_SOURCE_DIR="$source" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$scratch/subproject.log" 2>&1 || { cat "$scratch/subproject.log"; exit 1; }
echo "package: add_subdirectory gives the library only"
