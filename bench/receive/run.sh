#!/usr/bin/env bash
# The receive benchmark, every tool side by side in one run, wall time and peak memory from
# /usr/bin/time, over one generated mailbox (bench/receive/generate.py: 2,000 messages, ~400 MB):
#
#   (a) extracting every attachment of the message files: zelkor's file mailbox ("-mail", the
#       folder as host and ".eml" as pattern, "-extract:") against ripmime and munpack;
#   (b) downloading every message by POP3 from a private Dovecot into files: zelkor ("-raw
#       -file:") against curl (one process, every message URL in one config file, so one
#       connection), fetchmail (into one BSMTP file) and getmail6 (into one mboxrd file);
#   (c) the same by IMAP from the same Dovecot, zelkor ("-imap -raw -file:") against curl (one
#       process and one session again: "FETCH n BODY[]" for each message, as zelkor sends one
#       "UID FETCH" for each), each message into a file;
#   (d) the POP3 and IMAP downloads of (b) and (c) to standard output, redirected to one file:
#       zelkor ("-raw -q") against curl with the same URLs and no output files;
#   (e) "big": extracting one message file that holds a single attachment of BENCH_BIG_MIB MiB
#       (bench/receive/big_attachment.py, 512 by default), zelkor's file mailbox against ripmime
#       and munpack; each extracted file must have the attachment's SHA-256. The peak memory
#       shows whether an attachment is held whole on its way to its file.
#
#   bench/receive/run.sh [ZELKOR]     (default: $ZELKOR, else build/zelkor)
#
# Environment: BENCH_COUNT (messages, default 2000), BENCH_SCALE (size factor, default 1),
# BENCH_REPEAT (runs per tool, best wall time kept, default 2), BENCH_DIR (scratch folder),
# BENCH_TASKS ("extract pop3 imap pop3-out imap-out big", default all six), BENCH_BIG_MIB (the
# attachment of "big", default 512). Needs root for the Dovecot
# fixture. A tool whose run fails, or that is missing, shows "failed" or "missing"; every tool's
# output is checked for the expected number of attachments or messages.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
zelkor=${1:-${ZELKOR:-$root/build/zelkor}}
count=${BENCH_COUNT:-2000}
scale=${BENCH_SCALE:-1}
repeat=${BENCH_REPEAT:-2}
tasks=${BENCH_TASKS:-"extract pop3 imap pop3-out imap-out big"}
big_mib=${BENCH_BIG_MIB:-512}
for tool in /usr/bin/time python3; do
    command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (scripts/packages/bench.txt)" >&2; exit 2; }
done

work=${BENCH_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/zelkor-receive-bench.XXXXXX")}
mkdir -p "$work"
# The servers' users and getmail's (as root) must pass through the scratch folder.
[[ $(id -u) -eq 0 ]] && chmod 711 "$work"
server_pid=""
cleanup() {
    if [[ -n $server_pid ]]; then
        exec 7>&-                       # closing its input stops the server
        wait "$server_pid" 2>/dev/null || true
    fi
    [[ -z ${BENCH_DIR:-} ]] && rm -rf "$work"
    return 0
}
trap cleanup EXIT

files=$work/messages
if [[ " $tasks " =~ " "(extract|pop3|imap|pop3-out|imap-out)" " ]]; then
    python3 "$here/generate.py" "$files" --count "$count" --scale "$scale" | sed 's/^/mailbox: /'
    largest=$(find "$files" -type f -printf '%s\n' | sort -n | tail -n 1)
    attachments=$(grep -l '^Content-Disposition: attachment' "$files"/*.eml | xargs grep -c '^Content-Disposition: attachment' | awk -F: '{s+=$2} END{print s+0}')
    echo "mailbox: largest message $((largest / 1024)) KiB, $attachments attachments"
fi

# measure NAME CHECK CMD...: runs CMD $repeat times (CHECK prepares a fresh output before each run
# and verifies it after); prints a result row. CHECK is called as "CHECK prepare" / "CHECK verify".
declare -A seconds
measure() {
    local task=$1 name=$2 check=$3
    shift 3
    if ! command -v "$1" >/dev/null; then
        printf '%-8s %-10s %10s %12s\n' "$task" "$name" missing -
        return
    fi
    local best="" line ok=1
    for _ in $(seq "$repeat"); do
        "$check" prepare
        if ! /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >"$work/stdout.txt" 2>"$work/stderr.txt"; then
            ok=0
            break
        fi
        if ! "$check" verify; then
            ok=0
            break
        fi
        line=$(tail -n 1 "$work/time.txt")
        if [[ -z $best ]] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN{exit !(a<b)}'; then best=$line; fi
    done
    if [[ $ok -eq 0 ]]; then
        # The failed run's peak memory still shows (a run that gave up at a memory limit).
        line=$(tail -n 1 "$work/time.txt" 2>/dev/null || true)
        [[ $line =~ ^[0-9.]+\ [0-9]+$ ]] || line="- -"
        printf '%-8s %-10s %10s %12s   %s\n' "$task" "$name" failed "${line#* }" "$(tail -c 300 "$work/stderr.txt" | tr '\n' ' ')"
        return
    fi
    seconds[$task.$name]=${best% *}
    printf '%-8s %-10s %10s %12s\n' "$task" "$name" "${best% *}" "${best#* }"
}

# ratio TASK RIVAL...: zelkor's wall time over the fastest rival's.
ratio() {
    local task=$1 fastest="" t
    shift
    for rival in "$@"; do
        t=${seconds[$task.$rival]:-}
        [[ -z $t ]] && continue
        if [[ -z $fastest ]] || awk -v a="$t" -v b="$fastest" 'BEGIN{exit !(a<b)}'; then fastest=$t; fi
    done
    local z=${seconds[$task.zelkor]:-}
    if [[ -n $z && -n $fastest ]]; then
        awk -v z="$z" -v f="$fastest" -v t="$task" 'BEGIN{printf "%s: zelkor / fastest rival wall time = %.2f\n", t, (f>0 ? z/f : 0)}'
    fi
}

out=$work/out
count_bin() { find "$1" -type f -name 'm*-a*.bin' | wc -l; }

# ---- (a) extraction ---------------------------------------------------------------------------
check_zelkor_extract() {
    if [[ $1 == prepare ]]; then rm -rf "$out"; mkdir -p "$out"; else [[ $(count_bin "$out") -eq $attachments ]]; fi
}
check_ripmime() {
    if [[ $1 == prepare ]]; then rm -rf "$out"; mkdir -p "$out"; else [[ $(count_bin "$out") -eq $attachments ]]; fi
}
check_munpack() { check_ripmime "$@"; }

# ---- (e) one big attachment -------------------------------------------------------------------
big=$work/big.eml
big_name="" big_sha=""
check_big() {
    if [[ $1 == prepare ]]; then rm -rf "$out"; mkdir -p "$out"; return 0; fi
    [[ -f $out/$big_name ]] && [[ $(sha256sum <"$out/$big_name" | awk '{print $1}') == "$big_sha" ]]
}

# ---- (b) POP3 download ------------------------------------------------------------------------
user=bench
password=bench-pw-1
getmail_user=nobody
saved_messages() { grep -c '^Message-ID: <bench-' "$@" 2>/dev/null | awk -F: '{s+=$NF} END{print s+0}'; }
check_zelkor_pop3() {
    if [[ $1 == prepare ]]; then rm -rf "$out"; mkdir -p "$out"; else [[ $(saved_messages "$out/zelkor.txt") -eq $count ]]; fi
}
check_zelkor_imap() { check_zelkor_pop3 "$@"; }
# (d): what went to standard output, into one file.
check_standard_output() {
    if [[ $1 == prepare ]]; then rm -rf "$out"; mkdir -p "$out"; else [[ $(saved_messages "$out/stdout.txt") -eq $count ]]; fi
}
check_curl() {
    if [[ $1 == prepare ]]; then rm -rf "$out"; mkdir -p "$out"; else [[ $(find "$out" -type f | wc -l) -eq $count ]]; fi
}
check_fetchmail() {
    if [[ $1 == prepare ]]; then rm -rf "$out"; mkdir -p "$out"; else [[ $(saved_messages "$out/fetchmail.bsmtp") -eq $count ]]; fi
}
check_getmail() {
    if [[ $1 == prepare ]]; then
        rm -rf "$out" "$work/getmail-state"; mkdir -p "$out" "$work/getmail-state"; : >"$out/getmail.mbox"
        [[ $(id -u) -eq 0 ]] && chown -R "$getmail_user" "$out" "$work/getmail-state" "$getmailrc"
        return 0
    fi
    [[ $(saved_messages "$out/getmail.mbox") -eq $count ]]
}

printf '%-8s %-10s %10s %12s\n' task tool seconds "peak KiB"

if [[ " $tasks " == *" extract "* ]]; then
    # Through sh for the output redirection; "missing" when there is no zelkor to run.
    [[ -x $zelkor ]] && extract_shell=sh || extract_shell=/nonexistent/zelkor
    measure extract zelkor check_zelkor_extract \
        "$extract_shell" -c "'$zelkor' -mail -host:'$files' -port:.eml -extract:'$out' -q >/dev/null"
    measure extract ripmime check_ripmime \
        sh -c "for f in '$files'/*.eml; do ripmime -i \"\$f\" -d '$out' --no-nameless || exit 1; done"
    measure extract munpack check_munpack \
        sh -c "munpack -q -f -C '$out' '$files'/*.eml >/dev/null"
    ratio extract ripmime munpack
fi

if [[ " $tasks " == *" big "* ]]; then
    read -r big_name big_bytes big_sha < <(python3 "$here/big_attachment.py" "$big" --mib "$big_mib")
    echo "big: one message of $(($(stat -c %s "$big") / 1048576)) MiB, attachment $big_name of $((big_bytes / 1048576)) MiB"
    [[ -x $zelkor ]] && big_shell=sh || big_shell=/nonexistent/zelkor
    measure big zelkor check_big "$big_shell" -c "'$zelkor' -mail -host:'$big' -port: -extract:'$out' -q >/dev/null"
    measure big ripmime check_big ripmime -i "$big" -d "$out" --no-nameless
    measure big munpack check_big sh -c "munpack -q -f -C '$out' '$big' >/dev/null"
    ratio big ripmime munpack
    rm -f "$big"
fi

if [[ " $tasks " =~ " "(pop3|imap|pop3-out|imap-out)" " ]]; then
    # The server runs until its input closes: descriptor 7 holds the write end of that pipe.
    mkfifo "$work/server.in"
    python3 "$here/mail_server.py" "$work/dovecot" "$files" "$user" "$password" \
        <"$work/server.in" >"$work/server.out" 2>"$work/server.err" &
    server_pid=$!
    exec 7>"$work/server.in"
    ready=""
    for _ in $(seq 6000); do
        ready=$(head -n 1 "$work/server.out")
        [[ -n $ready ]] && break
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    [[ -n $ready ]] || { echo "run.sh: Dovecot did not start:" >&2; tail -n 20 "$work/server.err" >&2; exit 1; }
    port=$(awk '{print $2}' <<<"$ready")
    imap_port=$(awk '{print $4}' <<<"$ready")
    echo "dovecot: $ready"

    curl_config=$work/curl.cfg
    {
        echo "user = \"$user:$password\""
        echo "silent"
        for n in $(seq "$count"); do
            echo "url = \"pop3://127.0.0.1:$port/$n\""
            echo "output = \"$out/$n.eml\""
        done
    } >"$curl_config"
    grep -v '^output = ' "$curl_config" >"$work/curl-out.cfg"
    # IMAP: one session, the folder selected once, then "FETCH n BODY[]" for each message; each
    # message into its file (c), or all to standard output (d).
    curl_imap=$work/curl-imap.cfg
    curl_imap_out=$work/curl-imap-out.cfg
    {
        echo "user = \"$user:$password\""
        echo "silent"
        for n in $(seq "$count"); do
            echo "url = \"imap://127.0.0.1:$imap_port/INBOX;MAILINDEX=$n\""
            echo "output = \"$out/$n.eml\""
        done
    } >"$curl_imap"
    grep -v '^output = ' "$curl_imap" >"$curl_imap_out"
    fetchmailrc=$work/fetchmailrc
    echo "poll 127.0.0.1 service $port protocol pop3 auth password user \"$user\" password \"$password\" keep fetchall sslproto '' bsmtp \"$out/fetchmail.bsmtp\"" >"$fetchmailrc"
    chmod 600 "$fetchmailrc"
    getmailrc=$work/getmailrc
    cat >"$getmailrc" <<EOF
[retriever]
type = SimplePOP3Retriever
server = 127.0.0.1
port = $port
username = $user
password = $password

[destination]
type = Mboxrd
path = $out/getmail.mbox

[options]
delete = false
read_all = true
verbose = 0
EOF
fi

if [[ " $tasks " == *" pop3 "* ]]; then
    measure pop3 zelkor check_zelkor_pop3 \
        "$zelkor" -host:127.0.0.1 -port:"$port" -user:"$user" -pass:"$password" -raw -file:"$out/zelkor.txt" -q
    measure pop3 curl check_curl curl -K "$curl_config"
    measure pop3 fetchmail check_fetchmail \
        env HOME="$work" FETCHMAILHOME="$work" fetchmail -f "$fetchmailrc" --nosyslog --pidfile "$work/fetchmail.pid"
    # getmail refuses to write mail as root (it would fork a child per message to change user):
    # as root it runs as an ordinary user from the start.
    as_user=()
    [[ $(id -u) -eq 0 ]] && as_user=(setpriv --reuid="$getmail_user" --regid="$(id -g "$getmail_user")" --clear-groups)
    measure pop3 getmail check_getmail \
        "${as_user[@]}" getmail --rcfile="$getmailrc" --getmaildir="$work/getmail-state" --quiet
    ratio pop3 curl fetchmail getmail
fi

if [[ " $tasks " == *" imap "* ]]; then
    measure imap zelkor check_zelkor_imap \
        "$zelkor" -imap -host:127.0.0.1 -port:"$imap_port" -user:"$user" -pass:"$password" -raw -file:"$out/zelkor.txt" -q
    measure imap curl check_curl curl -K "$curl_imap"
    ratio imap curl
fi

# Through sh for the redirection, as in (a); "missing" when there is no zelkor or curl to run.
[[ -x $zelkor ]] && zelkor_shell=sh || zelkor_shell=/nonexistent/zelkor
command -v curl >/dev/null && curl_shell=sh || curl_shell=/nonexistent/curl
for task in pop3-out imap-out; do
    [[ " $tasks " == *" $task "* ]] || continue
    if [[ $task == pop3-out ]]; then
        mode="-port:'$port'" config=$work/curl-out.cfg
    else
        mode="-imap -port:'$imap_port'" config=$curl_imap_out
    fi
    measure "$task" zelkor check_standard_output \
        "$zelkor_shell" -c "'$zelkor' $mode -host:127.0.0.1 -user:'$user' -pass:'$password' -raw -q >'$out/stdout.txt'"
    measure "$task" curl check_standard_output "$curl_shell" -c "curl -K '$config' >'$out/stdout.txt'"
    ratio "$task" curl
done
