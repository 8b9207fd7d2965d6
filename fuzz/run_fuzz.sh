#!/usr/bin/env bash
# run_fuzz.sh SECONDS [BUILD_DIR] - builds the engine's fuzz target with clang
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in a build
# directory of its own, then fuzzes for SECONDS seconds from the seed corpus.
#
# The corpus grows in BUILD_DIR/corpus from run to run; inputs that crash or
# hang the engine are written to BUILD_DIR/crashes/. Exits 77 (skipped) when
# clang or its libFuzzer runtime is not installed, 1 when a crash was found.
# FUZZ_ARGS adds libFuzzer options (e.g. "-fork=4 -ignore_crashes=1" to go
# on past the first crash).
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build=${2:-$source_dir/build/fuzz}
skipped=77

if ! command -v clang++ >/dev/null 2>&1; then
    echo "clang++ is not installed: the fuzz run is skipped (install clang and libclang-rt-14-dev)"
    exit $skipped
fi
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe_dir/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address "$probe_dir/probe.cpp" -o "$probe_dir/probe" >/dev/null 2>&1; then
    echo "clang++ cannot link libFuzzer: the fuzz run is skipped (install libclang-rt-14-dev)"
    exit $skipped
fi

generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$source_dir" -B "$build" "${generator[@]}" \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVANEL_FUZZ=ON -DORVANEL_TESTS=OFF -DORVANEL_BENCH=OFF \
        "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
fi
cmake --build "$build" --target kf_fuzz -j "${JOBS:-4}"

# Inputs that once crashed the engine must not crash it again.
shopt -s nullglob
reproducers=("$here"/crashes/*)
if [ ${#reproducers[@]} -gt 0 ]; then
    echo "running the ${#reproducers[@]} committed crash reproducers"
    "$build/bin/kf_fuzz" -runs=1 "${reproducers[@]}"
fi

mkdir -p "$build/corpus" "$build/crashes"
cp -n "$here"/seeds/* "$build/corpus/" 2>/dev/null || true
echo "fuzzing the engine's read paths for $seconds s (corpus $build/corpus)"
"$build/bin/kf_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/" ${FUZZ_ARGS:-} "$build/corpus"
