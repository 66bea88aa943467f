#!/usr/bin/env bash
# The list server and the HTTP client against peer tools, side by side in one run, with wall time
# and peak memory from /usr/bin/time:
#   1. one 100 KB posting distributed to BENCH_SUBSCRIBERS subscribers (default 10,000) through
#      Postfix's smtp-sink, 100 recipients per transaction ("-limit:100"), against msmtp sending
#      the same message to the same recipients (one msmtp per 100 recipients, as one line of
#      xargs, and one msmtp with every recipient in one transaction);
#   2. "-url:" fetching a BENCH_URL_MIB file (default 256) from a private lighttpd, against curl.
#
#   bench/list/run.sh [ZELKOR]     (default: $ZELKOR, else build/zelkor)
#
# Environment: BENCH_REPEAT (runs per tool, best wall time kept, default 3), BENCH_DIR (scratch).
# zelkor reads the posting from a message file ("-mail"), so no mailbox server takes part; the
# message is composed by zelkor and sent as msmtp gets it, finished, from the file.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
. "$root/bench/common.sh"
zelkor=$(realpath "${1:-${ZELKOR:-$root/build/zelkor}}")
subscribers=${BENCH_SUBSCRIBERS:-10000}
url_mib=${BENCH_URL_MIB:-256}
repeat=${BENCH_REPEAT:-3}
sink=$(command -v smtp-sink || echo /usr/sbin/smtp-sink)
lighttpd=$(command -v lighttpd || echo /usr/sbin/lighttpd)
for tool in "$zelkor" "$sink" "$lighttpd" /usr/bin/time msmtp curl python3 xargs; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/packages/)" >&2; exit 2; }
done

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zelkor-list-bench.XXXXXX")}
chmod 755 "$work"
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT



row() { printf '%-28s %10s %12s\n' "$1" "$2" "$3"; }
ratio() { awk -v z="$2" -v f="$3" -v what="$1" 'BEGIN{printf "%s: zelkor / fastest rival wall time = %.2f\n", what, (f>0 ? z/f : 0)}'; }

# ---- 1. distribution ----
sink_port=$(free_port)
sink_user=$(id -un)
[[ $(id -u) -eq 0 ]] && sink_user=nobody
"$sink" -u "$sink_user" -c 127.0.0.1:"$sink_port" 256 >/dev/null 2>&1 &
pids+=($!)
wait_port "$sink_port"

mkdir -p "$work/list/inbox"
python3 - "$work/list" "$subscribers" <<'PY'
import sys
work, count = sys.argv[1], int(sys.argv[2])
with open(f"{work}/subs.txt", "w") as f:
    f.write("poster@example.org\n")
    for i in range(count - 1):
        f.write(f"member{i}@example.net\n")
line = "A line of the posting that fills it up to about one hundred kilobytes of text.\n"
body = line * (100 * 1024 // len(line))
with open(f"{work}/inbox/posting.eml", "w") as f:
    f.write("From: poster@example.org\nTo: list@example.org\nSubject: a posting\n\n" + body)
with open(f"{work}/message.eml", "wb") as f:
    f.write(("From: poster@example.org\r\nTo: list@example.org\r\nSubject: a posting\r\n\r\n" + body)
            .replace("\n", "\r\n").replace("\r\r\n", "\r\n").encode())
PY
printf 'SMTP_HOST 127.0.0.1\nSMTP_PORT %s\n' "$sink_port" > "$work/list/zelkor.txt"
echo "distribution of one 100 KB posting to $subscribers subscribers, 100 per transaction:"
row tool seconds "peak KiB"
z=$(cd "$work/list" && best_of "$zelkor" -config -mail -host:inbox -port:.eml -user:list \
    -tolist:subs.txt -listserv:list@example.org -limit:100 -q)
x=$(cd "$work/list" && best_of xargs -a subs.txt -n 100 sh -c \
    "msmtp --host=127.0.0.1 --port=$sink_port --from=list@example.org \"\$@\" < message.eml" msmtp)
o=$(cd "$work/list" && best_of sh -c "msmtp --host=127.0.0.1 --port=$sink_port --from=list@example.org \
    \$(cat subs.txt) < message.eml")
row zelkor ${z}
row "msmtp, xargs -n 100" ${x}
row "msmtp, one transaction" ${o}
ratio "distribution (vs msmtp, 100 per transaction)" "${z% *}" "${x% *}"
ratio "distribution (vs msmtp, one transaction)" "${z% *}" "${o% *}"

# ---- 2. "-url:" ----
web_port=$(free_port)
mkdir -p "$work/web/htdocs" "$work/web/out"
head -c $((url_mib * 1024 * 1024)) /dev/urandom > "$work/web/htdocs/big.bin"
chmod -R a+rX "$work/web"
cat > "$work/web/lighttpd.conf" <<EOF
server.document-root = "$work/web/htdocs"
server.bind = "127.0.0.1"
server.port = $web_port
server.username = "nobody"
server.groupname = "nogroup"
server.errorlog = "/dev/null"
EOF
"$lighttpd" -D -f "$work/web/lighttpd.conf" >/dev/null 2>&1 &
pids+=($!)
wait_port "$web_port"
url="http://127.0.0.1:$web_port/big.bin"
echo
echo "\"-url:\" fetch of a ${url_mib} MiB file from lighttpd:"
row tool seconds "peak KiB"
# -noop: the fetch alone, no message sent.
z=$(cd "$work/web/out" && best_of "$zelkor" -noop "-url:$url")
c=$(cd "$work/web/out" && best_of curl -s -o big.curl "$url")
cmp -s "$work/web/htdocs/big.bin" "$work/web/out/big.bin" || echo "run.sh: zelkor's copy differs!" >&2
row zelkor ${z}
row curl ${c}
ratio "\"-url:\" ${url_mib} MiB" "${z% *}" "${c% *}"
