#!/usr/bin/env bash
# Installs a build, checks what it exports, and builds and runs the examples against that copy.
#
#   installed_copy.sh <source folder> <build folder>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cmake --install "$2" --prefix "$work/prefix"
library=$(find "$work/prefix" -name libvelzo_j2k_enc.so)
export LD_LIBRARY_PATH=${library%/*} PKG_CONFIG_PATH=${library%/*}/pkgconfig

declared() {
  echo NvOptimusEnablementCuda
  cc -E -P prefix/include/velzo_j2k_enc.h | grep -oP 'velzo_j2k_enc_\w+(?=\()'
}
diff <(declared | sort) <(nm -D --defined-only --format=just-symbols "$library" | sort)
[[ $(readelf -d "$library") == *'soname: [libvelzo_j2k_enc.so.2]'* ]]

read -ra flags <<<"$(pkg-config --cflags --libs velzo_j2k_enc)"
cc -std=c99 -pedantic -Wall -Werror "$source_dir/examples/encode.c" "${flags[@]}" -o encode
./encode

cmake -S "$source_dir/examples" -B examples -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix"
cmake --build examples
examples/cinema
