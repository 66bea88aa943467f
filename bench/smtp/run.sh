#!/usr/bin/env bash
# Sending one message with a large binary attachment to Postfix's smtp-sink on loopback: zelkor
# against msmtp and curl, side by side, with wall time and peak memory from /usr/bin/time.
#
#   bench/smtp/run.sh [ZELKOR]     (default: $ZELKOR, else build/zelkor)
#
# Environment: BENCH_MIB (attachment sizes, default "64 512"), BENCH_REPEAT (runs per tool, best
# wall time kept, default 3), BENCH_DIR (scratch folder).
#
# msmtp and curl do not compose MIME messages, so they get the finished message (built once by
# Python's email package, base64 attachment included) and only transfer it; zelkor composes and
# encodes the message as it sends. The comparison is therefore, if anything, unfair to zelkor.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/bench/common.sh"
zelkor=${1:-${ZELKOR:-$root/build/zelkor}}
sizes=${BENCH_MIB:-"64 512"}
repeat=${BENCH_REPEAT:-3}
sink=$(command -v smtp-sink || echo /usr/sbin/smtp-sink)
for tool in "$zelkor" "$sink" /usr/bin/time msmtp curl python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/packages/)" >&2; exit 2; }
done

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zelkor-smtp-bench.XXXXXX")}
sink_pid=""
cleanup() { [[ -n $sink_pid ]] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

port=$(free_port)
# -u: smtp-sink drops to this user after binding when started as root.
sink_user=$(id -un)
[[ $(id -u) -eq 0 ]] && sink_user=nobody
"$sink" -u "$sink_user" -c 127.0.0.1:"$port" 256 >/dev/null 2>&1 &
sink_pid=$!
wait_port "$port"


printf '%-8s %-8s %10s %12s\n' size tool seconds "peak KiB"
for mib in $sizes; do
    attachment_message "$mib"
    z=$(best_of "$zelkor" -host:127.0.0.1 -port:"$port" -from:bench@example.org -to:sink@example.org \
        -s:bench -msg:hi -a:"$work/attachment.bin" -q)
    m=$(best_of sh -c "msmtp --host=127.0.0.1 --port=$port --from=bench@example.org sink@example.org < '$work/message.eml'")
    c=$(best_of curl -s smtp://127.0.0.1:"$port" --mail-from bench@example.org --mail-rcpt sink@example.org \
        -T "$work/message.eml")
    for row in "zelkor $z" "msmtp $m" "curl $c"; do
        set -- $row
        printf '%-8s %-8s %10s %12s\n' "${mib}MiB" "$1" "$2" "$3"
    done
    fastest=$(printf '%s\n%s\n' "${m% *}" "${c% *}" | sort -g | head -n 1)
    awk -v z="${z% *}" -v f="$fastest" -v mib="$mib" \
        'BEGIN{printf "%sMiB: zelkor / fastest rival wall time = %.2f\n", mib, (f>0 ? z/f : 0)}'
    rm -f "$work/attachment.bin" "$work/message.eml"
done
