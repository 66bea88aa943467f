#!/usr/bin/env bash
# Base64 throughput and memory: zelkor's "-encode:base64 -wrap:72" and "-decode:base64" against
# coreutils base64, side by side on the same random data, with wall time and peak RSS from
# /usr/bin/time. Builds nothing of the project itself.
#
#   bench/base64/run.sh [ZELKOR]      (default: $ZELKOR, else build/zelkor)
#
#
# Environment: BENCH_MIB (data size, default 256), BENCH_REPEAT (runs per command, best wall
# time kept, default 3), BENCH_DIR (scratch folder, default a new one under $TMPDIR or /tmp).
#
# coreutils writes LF line ends and zelkor CR LF, so correctness is checked on content: each
# tool's decoded output must equal the data, zelkor must decode coreutils' text too, and zelkor's
# text without its CRs must equal coreutils' text.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
zelkor=${1:-${ZELKOR:-$root/build/zelkor}}
mib=${BENCH_MIB:-256}
repeat=${BENCH_REPEAT:-3}

if [[ ! -x /usr/bin/time ]]; then
    echo "run.sh: /usr/bin/time is missing: apt-get install time (scripts/packages/bench.txt)" >&2
    exit 2
fi
command -v base64 >/dev/null || { echo "run.sh: coreutils base64 is missing" >&2; exit 2; }

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zelkor-b64-bench.XXXXXX")}
mkdir -p "$work"
cleanup() { [[ -n ${BENCH_KEEP:-} ]] || rm -rf "$work"; }
trap cleanup EXIT

# ---- the zelkor side ----
answers_base64() {  # $1... a command line that should encode standard input
    local out
    out=$(printf 'foobar' | "$@" 2>/dev/null | od -An -c | tr -d ' \n') || return 1
    [[ $out == 'Zm9vYmFy\r\n' ]]
}

if [[ ! -x $zelkor ]] || ! answers_base64 "$zelkor" -encode:base64 -wrap:72; then
    echo "run.sh: $zelkor is missing or does not encode correctly (build it first)" >&2
    exit 2
fi
encode_cmd=("$zelkor" -encode:base64 -wrap:72)
decode_cmd=("$zelkor" -decode:base64)
side="zelkor ($zelkor)"

# ---- data ----
data=$work/data.bin
head -c $((mib * 1024 * 1024)) /dev/urandom > "$data"

# best wall time (s) and largest peak RSS (KiB) over $repeat runs: measure IN OUT CMD...
measure() {
    local in=$1 out=$2; shift 2
    local best="" rss=0 t m i
    for ((i = 0; i < repeat; i++)); do
        if ! /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" < "$in" > "$out"; then
            echo "run.sh: $* failed" >&2
            exit 1
        fi
        read -r t m < <(tail -n 1 "$work/time.txt")
        if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
        ((m > rss)) && rss=$m
    done
    echo "$best $rss"
}

read -r ze_t ze_m < <(measure "$data" "$work/z.b64" "${encode_cmd[@]}")
read -r ce_t ce_m < <(measure "$data" "$work/c.b64" base64 -w 72)
read -r zd_t zd_m < <(measure "$work/z.b64" "$work/z.dec" "${decode_cmd[@]}")
read -r cd_t cd_m < <(measure "$work/c.b64" "$work/c.dec" base64 -d)

# ---- correctness ----
ok=yes
cmp -s "$data" "$work/z.dec" || { echo "FAIL: zelkor's round trip differs from the data"; ok=no; }
cmp -s "$data" "$work/c.dec" || { echo "FAIL: coreutils' round trip differs from the data"; ok=no; }
"${decode_cmd[@]}" < "$work/c.b64" | cmp -s "$data" - || { echo "FAIL: zelkor does not decode coreutils' text"; ok=no; }
tr -d '\r' < "$work/z.b64" | cmp -s "$work/c.b64" - || { echo "FAIL: zelkor's text (CRs removed) differs from coreutils'"; ok=no; }
rm -f "$work/z.dec" "$work/c.dec"

# ---- table ----
echo
echo "base64, $mib MiB of random data, best of $repeat runs; zelkor side: $side"
printf '%-22s %12s %12s %8s %14s %14s\n' "direction" "zelkor s" "coreutils s" "ratio" "zelkor KiB" "coreutils KiB"
row() { printf '%-22s %12s %12s %8s %14s %14s\n' "$1" "$2" "$3" "$(awk -v a="$2" -v b="$3" 'BEGIN{printf (b>0? "%.2f":"-"), a/b}')" "$4" "$5"; }
row "encode (wrap 72)" "$ze_t" "$ce_t" "$ze_m" "$ce_m"
row "decode" "$zd_t" "$cd_t" "$zd_m" "$cd_m"
echo "(ratio = zelkor time / coreutils time; below 1 is faster)"
echo "round trips and cross-checks: $ok"

goal=met
for pair in "$ze_t $ce_t" "$zd_t $cd_t"; do
    awk -v p="$pair" 'BEGIN{split(p,v," "); exit !(v[1] <= v[2])}' || goal="NOT met (time)"
done
((ze_m < 8192 && zd_m < 8192)) || goal="NOT met (memory)"
echo "goal (wall time <= coreutils, peak RSS < 8 MiB): $goal"
[[ $ok == yes ]]
