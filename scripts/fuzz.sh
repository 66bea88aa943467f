#!/usr/bin/env bash
# Builds the libFuzzer targets (MIME parser, codecs, network readers, front-end inputs, web mail) with clang
# in build-fuzz/ and runs each for a bounded time over its seed corpus in tests/fuzz/corpus/.
# FUZZ_SECONDS sets the time per target (60 by default), FUZZ_BUILD the build folder. A crash or
# failed check stops the script with an error; the input that caused it is left in the build
# folder as crash-* (or timeout-*, oom-*). What the targets print (protocol echoes, failure lines
# of the readers) is dropped; the fuzzer's own report still goes to standard error.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${FUZZ_BUILD:-$top/build-fuzz}")"
seconds="${FUZZ_SECONDS:-60}"
jobs="$(nproc)"

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/packages/fuzz.txt lists the packages)" >&2
  exit 1
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELKOR_FUZZ=ON -DZELKOR_TESTS=OFF -DZELKOR_SETUP=OFF -DZELKOR_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" >/dev/null
targets="fuzz_mime_parser fuzz_codecs fuzz_network fuzz_frontend fuzz_web"
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" --target $targets

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in $targets; do
  binary="$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)"
  seeds="$top/tests/fuzz/corpus/$target"
  work="$build/corpus/$target"  # grows with what the runs find; the seeds stay as they are
  mkdir -p "$work"
  echo "== $target for ${seconds}s"
  # The front-end target works in a private folder of its own: the artifacts name the build folder.
  (cd "$build" && "$binary" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
     -close_fd_mask=3 -artifact_prefix="$build/" -print_final_stats=1 "$work" "$seeds")
done
echo "== fuzzing done: no crash"
