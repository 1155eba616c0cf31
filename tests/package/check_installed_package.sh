#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs the package host against it
# twice: through find_package(Vorla) and through pkg-config.
# Usage: check_installed_package.sh BUILD_DIR SOURCE_DIR CXX_COMPILER "EXTRA_FLAGS"
set -euo pipefail
build="$1"
source="$2"
cxx="$3"
flags="${4:-}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
if [[ -e "$scratch/prefix/include/vorla/service/network_helper.h" ]]; then
  echo "an internal header was installed" >&2
  exit 1
fi

cmake -S "$source/examples/package_host" -B "$scratch/host" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$scratch/configure.log" ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/host" >"$scratch/build.log" || { cat "$scratch/build.log"; exit 1; }
"$scratch/host/package_host"

export PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig:$scratch/prefix/lib/x86_64-linux-gnu/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cxx" $flags "$source/examples/package_host/main.cpp" -o "$scratch/pc_host" $(pkg-config --cflags --libs vorla)
"$scratch/pc_host"
