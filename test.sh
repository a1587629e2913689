#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds everything and runs the tests.
#   ./test.sh [ctest arguments...]
#   ./test.sh --sanitize [ctest arguments...]   the same under AddressSanitizer and
#                                               UndefinedBehaviorSanitizer, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")"

SANITIZE=0
if [[ "${1:-}" == "--sanitize" ]]; then
    SANITIZE=1
    shift
fi

scripts/setup

# Formatting is part of the build's rules.
mapfile -t sources < <(find src tests bench fuzz tools server -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
clang-format --dry-run --Werror "${sources[@]}"

# The compiler cache finds its entries again from any clone of the project.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

if ((SANITIZE)); then
    # Every program of ours (client, reference server, tests, fuzz corpus replays) is
    # built with both sanitizers; the first report of either ends the program, and so
    # fails its test. Benchmarks are never part of a test run.
    BUILD_DIR=${BUILD_DIR:-build-sanitize}
    SAN_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORB_BUILD_BENCH=OFF -DORB_BUILD_FUZZ=OFF \
        -DCMAKE_C_FLAGS="$SAN_FLAGS" -DCMAKE_CXX_FLAGS="$SAN_FLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:check_initialization_order=1:strict_init_order=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
else
    BUILD_DIR=${BUILD_DIR:-build}
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD_DIR"

cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j2 "$@"
