#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses the library as a user's
# program would: a C file built through pkg-config (shared, then static),
# its bytes compared with vorn's on a table of inputs, the push restorer's
# compared with unvorn's, and a C-only CMake
# project that finds the package; and the shared library holds no
# program-wide state of the programs.
#
#   bash .ci/library_test.sh [BUILD_DIR]     (default: build, already built)
set -euo pipefail

build=${1:-build}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
if ! command -v pkg-config >/dev/null || ! command -v cc >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q pkg-config gcc
fi

source "$source_dir/.ci/scratch_prefix.sh"

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
libdir=$(dirname "$(find "$prefix" -name vorn.pc | head -n 1)")/..
libdir=$(cd "$libdir" && pwd)
for f in include/vorn.h share/man/man3/vorn.3.gz; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
for f in libvorn.so.1 libvorn.a pkgconfig/vorn.pc cmake/vorn/vornConfig.cmake; do
  [ -e "$libdir/$f" ] || fail "$libdir/$f not installed"
done
soname=$(objdump -p "$libdir/libvorn.so.1" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libvorn.so.1 ] || fail "SONAME is '$soname'"
# Only the library's own calls are exported.
others=$(nm -D --defined-only "$libdir/libvorn.so.1" | awk '$2 ~ /[TDBRVW]/ { print $3 }' | grep -v '^vorn_' || true)
[ -z "$others" ] || fail "symbols other than vorn_* exported: $(echo $others | head -c 300)"
# No program-wide state: the library links only the stream core of
# platform/, so no DOS lookup, folder cache, drive or standard stream rides
# along. Writable data may hold only what the toolchain puts in every shared
# library and the one-time CPU-feature check (a function-local static).
toolchain='^(_DYNAMIC|_GLOBAL_OFFSET_TABLE_|__TMC_END__|__dso_handle|__cpu_model|__cpu_features2|completed\.0'
toolchain+='|__do_global_dtors_aux_fini_array_entry|__frame_dummy_init_array_entry|DW\.ref\..*)$|::bmi2$'
# Symbols of the writable sections only: typeinfo and vtables lie in
# .data.rel.ro, read-only once the library is loaded.
state=$(objdump -t -C -j .data -j .bss "$build/libvorn/libvorn.so.1" |
  awk -F '\t' 'NF == 2 { name = $2; sub(/^[0-9a-f]+ +/, "", name); print name }' |
  grep -Ev "$toolchain" || true)
[ -z "$state" ] || fail "writable data in libvorn.so.1: $(echo $state | head -c 300)"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cd "$tmp"
cc -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/tests/lib/squeeze_compare.c" \
  $(pkg-config --cflags --libs vorn) -Wl,-rpath,"$libdir" -o compare_shared
cc -std=c99 -static "$source_dir/tests/lib/squeeze_compare.c" \
  $(pkg-config --static --cflags --libs vorn) -o compare_static

# Inputs that reach each path of the pre-coder and the code; vorn's own bytes for each.
mkdir inputs && cd inputs
: > EMPTY.TXT
printf 'A' > ONE.TXT
printf 'one\ntwo\r\nzzzzzzzzzz\x90\x90\x1a end' > MIXED.TXT
head -c 144 /dev/zero | tr '\0' 'a' > RUN.TXT
head -c 300000 "$source_dir/README.md" > README.MD
cat "$source_dir"/man/*.1 "$source_dir"/man/*.1 > PAGES.TXT
head -c 200000 /dev/urandom > NOISE.BIN
pairs=()
for f in *; do
  "$prefix/bin/vorn" - "$f" > "../$f.sq" 2>/dev/null || fail "vorn - $f"
  pairs+=("$f" "../$f.sq")
done
"$tmp/compare_shared" "${pairs[@]}" || fail "the shared library's bytes are not vorn's"
"$tmp/compare_static" "${pairs[@]}" || fail "the static library's bytes are not vorn's"
cd "$tmp"

# The push restorer, fed pieces of 1, 7 and 65536 bytes, restores the stream
# of all those squeezed files to unvorn -c's bytes.
cc -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/tests/lib/push_restore.c" \
  $(pkg-config --cflags --libs vorn) -Wl,-rpath,"$libdir" -o push_shared
cat ./*.sq > stream.sq
"$prefix/bin/unvorn" -c < stream.sq > unvorn.out || fail "unvorn -c of the stream"
for piece in 1 7 65536; do
  ./push_shared stream.sq "$piece" > push.out || fail "the push restorer in pieces of $piece"
  cmp -s push.out unvorn.out || fail "the push restorer in pieces of $piece gives other bytes than unvorn -c"
done

# A C-only CMake project that links vorn::vorn.
mkdir cproject
cat > cproject/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(user C)
find_package(vorn REQUIRED)
add_executable(compare squeeze_compare.c)
target_link_libraries(compare PRIVATE vorn::vorn)
CMAKE
cp "$source_dir/tests/lib/squeeze_compare.c" cproject/
cmake -S cproject -B cproject/build -DCMAKE_PREFIX_PATH="$prefix" >"$tmp/cmake.log" ||
  { cat "$tmp/cmake.log" >&2; fail "find_package(vorn) failed"; }
cmake --build cproject/build >"$tmp/build.log" || { cat "$tmp/build.log" >&2; fail "the C project did not build"; }
(cd inputs && "$tmp/cproject/build/compare" "${pairs[@]}") || fail "vorn::vorn's bytes are not vorn's"
echo "library_test: libvorn installed, linked shared, static and through CMake, bytes are vorn's and unvorn's"
