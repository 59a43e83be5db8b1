#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The nightly user units: they pass systemd-analyze verify with their time limits, and the
# ExecStart line of each, run as systemd runs it (specifiers and $$ expanded, the lock wait
# from its Environment= setting overridden by a short one, as a drop-in would), gives up on a
# lock that another till holds after that bound, with a message on standard error (the
# journal), and runs the program once the lock is free.
# Usage: units_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

bin=$work/bin
runtime=$work/runtime
mkdir -p "$bin" "$runtime" "$work/units"
chmod 700 "$runtime"
# The program the units start: it says how it was started.
cat >"$bin/tavrinex" <<'PROGRAM'
#!/bin/sh
echo "started: $* home=${TAVRINEX_HOME:-}"
PROGRAM
chmod +x "$bin/tavrinex"

for unit in tavrinex-backup.service tavrinex-backup@.service; do
    sed "s|@TAVRINEX_BINDIR@|$bin|g" "$source_dir/packaging/systemd/$unit.in" >"$work/units/$unit"
    grep -q '^TimeoutStartSec=[1-9]' "$work/units/$unit" || fail "$unit has no TimeoutStartSec="
    grep -q '^Environment=TAVRINEX_LOCK_WAIT=[1-9][0-9]*$' "$work/units/$unit" ||
        fail "$unit has no bounded lock wait"
done

if command -v systemd-analyze >/dev/null; then
    mkdir -p "$work/verify"
    cp "$work/units/tavrinex-backup.service" "$source_dir/packaging/systemd/tavrinex-backup.timer" \
        "$work/verify/"
    cp "$work/units/tavrinex-backup@.service" "$work/verify/tavrinex-backup@kasa1.service"
    cp "$source_dir/packaging/systemd/tavrinex-backup@.timer" "$work/verify/tavrinex-backup@kasa1.timer"
    for unit in "$work"/verify/*; do
        # The manual page the units name is not installed here (scripts/package-check verifies
        # the installed units with it).
        out=$(XDG_RUNTIME_DIR=$runtime systemd-analyze --user --man=no verify "$unit" 2>&1) ||
            fail "systemd-analyze verify $(basename "$unit"): $out"
        [ -z "$out" ] || fail "systemd-analyze verify $(basename "$unit") warns: $out"
    done
else
    echo "systemd-analyze is not installed: units not verified"
fi

# The ExecStart line as systemd would run it for instance kasa1 with the given lock wait.
exec_start() {
    local unit=$1 wait=$2 line
    line=$(sed -n 's/^ExecStart=//p' "$work/units/$unit")
    line=${line//'%t'/$runtime}
    line=${line//'%i'/kasa1}
    line=${line//'${TAVRINEX_LOCK_WAIT}'/$wait}
    line=${line//'$$'/'$'}
    echo "$line"
}

lock=$runtime/tavrinex-backup.lock
for unit in tavrinex-backup.service tavrinex-backup@.service; do
    # Another till's run holds the lock (flock(1) as the units take it) until it is killed.
    # It says so through a FIFO, read here: no polling.
    ready=$work/ready
    rm -f "$ready"
    mkfifo "$ready"
    (exec 8>>"$lock" && flock 8 && echo locked >"$ready" && exec sleep 600) &
    holder=$!
    read -r -t 30 taken <"$ready"
    [ "${taken:-}" = locked ] || fail "the holder did not take the lock"

    start=$(date +%s%N)
    out=$(HOME=$work/home eval "$(exec_start "$unit" 1)" 2>"$work/stderr")
    status=$?
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    [ "$status" -eq 75 ] || fail "$unit: status $status while the lock is held (75 expected)"
    [ -z "$out" ] || fail "$unit: the program ran while the lock was held: $out"
    grep -q "trzyma blokadę $lock dłużej niż 1 s" "$work/stderr" ||
        fail "$unit: no clear message: $(cat "$work/stderr")"
    # The bound is waited for: a check from below only.
    [ "$elapsed_ms" -ge 1000 ] || fail "$unit: gave up after $elapsed_ms ms, before 1 s"
    echo "$unit: gave up after $elapsed_ms ms: $(cat "$work/stderr")"

    kill "$holder"
    wait "$holder" 2>/dev/null
    holder=
    out=$(HOME=$work/home eval "$(exec_start "$unit" 1)" 2>"$work/stderr")
    status=$?
    [ "$status" -eq 0 ] || fail "$unit: status $status with the lock free: $(cat "$work/stderr")"
    case $unit in
        *@*) expected="started: /s home=$work/home/.local/share/tavrinex/kasa1" ;;
        *) expected="started: /s home=" ;;
    esac
    [ "$out" = "$expected" ] || fail "$unit: started as '$out', not '$expected'"
done

[ "$failures" -eq 0 ] && echo "units: all checks passed"
exit $((failures > 0))
