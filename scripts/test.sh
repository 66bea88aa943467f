#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit, protocol, integration and setup
# tests in a normal build, the Windows build's tests under wine (scripts/test-windows.sh), then
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$top/scripts/install-deps.sh"
jobs="$(nproc)"

echo "== build"
"$top/scripts/build.sh" "$top/build"
echo "== tests"
ctest --test-dir "$top/build" --output-on-failure -j"$jobs" --timeout 900
"$top/scripts/test-windows.sh" "$top/build"

echo "== sanitizer build"
"$top/scripts/build.sh" "$top/build-sanitize" -DZELKOR_SANITIZE=ON -DZELKOR_SETUP=OFF
echo "== unit and protocol tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-sanitize" --output-on-failure -j"$jobs" -L 'unit|protocol' --timeout 900

echo "== fuzz targets (FUZZ_SECONDS per target, default 60)"
"$top/scripts/fuzz.sh"
