#!/usr/bin/env bash
# Sending one message with a large binary attachment over implicit TLS, side by side: zelkor to
# a local TLS sink (stunnel in front of Postfix's smtp-sink), curl sending the finished message
# over the same TLS endpoint, and both plain-text sends straight to the sink. Wall time and peak
# memory from /usr/bin/time; the ratios at the end are the figures to watch. The TLS path has
# stunnel's decryption and relay in it, which the plain path has not: curl's own TLS / plain
# ratio shows what that hop costs any client.
#
#   bench/tls/run.sh [ZELKOR]     (default: $ZELKOR, else build/zelkor)
#
# Environment: BENCH_MIB (attachment sizes, default "64"), BENCH_REPEAT (runs per tool, best wall
# time kept, default 3), BENCH_DIR (scratch folder).
#
# curl does not compose MIME messages, so it gets the finished message (built once by Python's
# email package, base64 attachment included) and only transfers it; zelkor composes and encodes
# as it sends. Both verify the sink's certificate against the same CA file.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/bench/common.sh"
zelkor=${1:-${ZELKOR:-$root/build/zelkor}}
sizes=${BENCH_MIB:-"64"}
repeat=${BENCH_REPEAT:-3}
sink=$(command -v smtp-sink || echo /usr/sbin/smtp-sink)
stunnel=$(command -v stunnel4 || command -v stunnel || echo stunnel)
for tool in "$zelkor" "$sink" "$stunnel" /usr/bin/time curl openssl python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/packages/)" >&2; exit 2; }
done

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zelkor-tls-bench.XXXXXX")}
sink_pid=""
tunnel_pid=""
cleanup() {
    [[ -n $tunnel_pid ]] && kill "$tunnel_pid" 2>/dev/null
    [[ -n $sink_pid ]] && kill "$sink_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT


plain_port=$(free_port)
tls_port=$(free_port)
# -u: smtp-sink drops to this user after binding when started as root.
sink_user=$(id -un)
[[ $(id -u) -eq 0 ]] && sink_user=nobody
"$sink" -u "$sink_user" -c 127.0.0.1:"$plain_port" 256 >/dev/null 2>&1 &
sink_pid=$!
wait_port "$plain_port"

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/sink.key" -out "$work/sink.pem" -days 2 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 >/dev/null 2>&1
cat > "$work/stunnel.conf" <<CONF
foreground = yes
pid =
[smtps]
accept = 127.0.0.1:$tls_port
connect = 127.0.0.1:$plain_port
cert = $work/sink.pem
key = $work/sink.key
CONF
"$stunnel" "$work/stunnel.conf" >"$work/stunnel.log" 2>&1 &
tunnel_pid=$!
wait_port "$tls_port"


printf '%-8s %-12s %10s %12s\n' size tool seconds "peak KiB"
for mib in $sizes; do
    attachment_message "$mib"
    common=(-from:bench@example.org -to:sink@example.org -s:bench -msg:hi -a:"$work/attachment.bin" -q)
    zt=$(best_of "$zelkor" -host:127.0.0.1 -port:"$tls_port" -ssl -cafile:"$work/sink.pem" "${common[@]}")
    ct=$(best_of curl -s --ssl-reqd --cacert "$work/sink.pem" smtps://127.0.0.1:"$tls_port" \
        --mail-from bench@example.org --mail-rcpt sink@example.org -T "$work/message.eml")
    zp=$(best_of "$zelkor" -host:127.0.0.1 -port:"$plain_port" "${common[@]}")
    cp=$(best_of curl -s smtp://127.0.0.1:"$plain_port" --mail-from bench@example.org --mail-rcpt sink@example.org \
        -T "$work/message.eml")
    for row in "zelkor-tls $zt" "curl-tls $ct" "zelkor-plain $zp" "curl-plain $cp"; do
        set -- $row
        printf '%-8s %-12s %10s %12s\n' "${mib}MiB" "$1" "$2" "$3"
    done
    awk -v zt="${zt% *}" -v ct="${ct% *}" -v zp="${zp% *}" -v cp="${cp% *}" -v mem="${zt#* }" -v mib="$mib" 'BEGIN{
        printf "%sMiB: zelkor TLS / curl TLS wall time = %.2f (goal <= 1)\n", mib, (ct>0 ? zt/ct : 0)
        printf "%sMiB: zelkor TLS / zelkor plain wall time = %.2f (goal <= 1.3)\n", mib, (zp>0 ? zt/zp : 0)
        printf "%sMiB: curl TLS / curl plain wall time = %.2f (what the TLS hop costs a peer)\n", mib, (cp>0 ? ct/cp : 0)
        printf "%sMiB: zelkor TLS peak memory = %.1f MiB (goal < 16)\n", mib, mem/1024 }'
    rm -f "$work/attachment.bin" "$work/message.eml"
done
