#!/usr/bin/env bash
# Installs what is needed, checks the formatting, builds everything and runs the tests.
set -euo pipefail
cd "$(dirname "$0")"

scripts/setup

# Formatting is part of the build's rules.
mapfile -t sources < <(find src tests bench fuzz tools server -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
clang-format --dry-run --Werror "${sources[@]}"

# The compiler cache finds its entries again from any clone of the project.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR"

cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j2 "$@"
