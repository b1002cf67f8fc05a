#!/bin/sh
# Seconds to compile a translation unit that includes one public header of the
# host and nothing else, best of three after a first run, for every header under include/ (or the
# headers named on the command line). Run from anywhere:
#   platform/sim_host/benchmarks/header_compile_time.sh [include/gazebo/physics/World.hh ...]
# CXX picks the compiler (default c++). Not run by CTest.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
cxx=${CXX:-c++}
flags="-std=c++17 -O2 -I$here/include $(pkg-config --cflags sdformat12 ignition-math6)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"
headers=${*:-$(find include -name '*.hh' -o -name '*.h' | sort)}
total=0
for header in $headers; do
  echo "#include <${header#include/}>" > "$tmp/unit.cc"
  if ! $cxx $flags -fsyntax-only "$tmp/unit.cc" 2>/dev/null; then
    printf '   ---    %s (does not compile alone)\n' "$header"
    continue
  fi
  best=
  for round in 1 2 3; do
    start=$(date +%s.%N)
    $cxx $flags -fsyntax-only "$tmp/unit.cc"
    took=$(echo "$(date +%s.%N) - $start" | bc)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc)" = 1 ]; then best=$took; fi
  done
  total=$(echo "$total + $best" | bc)
  printf '%6.2f s  %s\n' "$best" "$header"
done
printf '%6.2f s  in all\n' "$total"
