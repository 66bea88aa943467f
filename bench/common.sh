# Shared by the whole-process benchmarks: sourced, never run. The caller sets $work (its scratch
# folder) and $repeat (runs per tool).

# free_port: a loopback port that nothing listens on now.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# wait_port PORT: returns once something accepts on the loopback port; ends the run after 10 s.
wait_port() {
    for _ in $(seq 100); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1',$1),1).close()" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "run.sh: nothing listens on port $1" >&2
    exit 2
}

# best_of CMD...: runs CMD $repeat times; prints "seconds peak_kib" of the fastest run. A run that
# fails says so on standard error with the end of what it wrote there.
best_of() {
    local best="" line
    for _ in $(seq "$repeat"); do
        /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>"$work/stderr.txt" || {
            echo "run.sh: failed: $*" >&2; tail -n 5 "$work/stderr.txt" >&2; }
        line=$(tail -n 1 "$work/time.txt")
        if [[ -z $best ]] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN{exit !(a<b)}'; then best=$line; fi
    done
    echo "$best"
}

# attachment_message MIB: $work/attachment.bin of MIB MiB of random bytes, and $work/message.eml,
# the finished message that carries it (built by Python's email package), for the peers that do
# not compose MIME themselves.
attachment_message() {
    head -c $(($1 * 1024 * 1024)) /dev/urandom > "$work/attachment.bin"
    python3 - "$work" <<'PY'
import sys
from email.message import EmailMessage
work = sys.argv[1]
m = EmailMessage()
m["From"], m["To"], m["Subject"] = "bench@example.org", "sink@example.org", "bench"
m.set_content("hi\n")
with open(f"{work}/attachment.bin", "rb") as f:
    m.add_attachment(f.read(), maintype="application", subtype="octet-stream", filename="attachment.bin")
with open(f"{work}/message.eml", "wb") as f:
    f.write(m.as_bytes(policy=m.policy.clone(linesep="\r\n")))
PY
}
