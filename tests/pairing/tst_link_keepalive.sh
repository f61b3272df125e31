#!/usr/bin/env bash
# A unit that goes silent (switched off with the ignition: nothing closes its connection) is
# noticed by the installer's link: the link says "down" within its keepalive's bound, and does
# not hold the unit as linked for ever.
#
# The silence is made in a network namespace of the test's own: the simulated unit and the link
# both run there, on its loopback, which is taken down once the link has linked; from then on no
# packet between them arrives, and no end closes anything. Needs root (or a user namespace) for
# unshare; skipped (77) where the namespace cannot be made.
#   tst_link_keepalive.sh HEADUNIT_SIM PELMAR_PAIR
set -euo pipefail
sim=$1 pair=$2
# The real adb's own bound for its network units is a probe a second after a second of quiet,
# then the kernel's count of probes (9): about 10 s. Ended at 30 s, the link is taken as never
# noticing.
bound_s=30

if [ "${IN_NAMESPACE:-}" != 1 ]; then
    namespace=(unshare --net)
    [ "$(id -u)" -eq 0 ] || namespace=(unshare --net --map-root-user)
    if ! "${namespace[@]}" true 2>/dev/null || ! command -v ip >/dev/null; then
        echo "SKIP: no network namespace here (unshare or ip missing, or not permitted)"
        exit 77
    fi
    exec env IN_NAMESPACE=1 "${namespace[@]}" bash "$0" "$@"
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
ip link set lo up

cat > "$work/units.json" <<'JSON'
{"units": [{"serial": "LI0WIFI1", "state": "device", "wireless_debugging": true,
            "pairing_code": "482913",
            "properties": {"ro.product.model": "HU_SS2MAX", "ro.build.version.release": "11",
                           "ro.build.version.sdk": "30"}}]}
JSON
"$sim" --config "$work/units.json" --units --time-limit 120 > "$work/sim.out" 2> "$work/sim.err" &
pids+=($!)

# Waits until FILE has a line matching PATTERN, for at most SECONDS.
wait_for_line() {
    local file=$1 pattern=$2 seconds=$3 waited=0
    until grep -q "$pattern" "$file"; do
        sleep 0.1
        waited=$((waited + 1))
        [ "$waited" -lt $((seconds * 10)) ] || return 1
    done
}
wait_for_line "$work/sim.out" '^WIRELESS ' 20 || { echo "FAIL: the simulator did not start"; cat "$work/sim.err"; exit 1; }
pairing=$(awk '/^PAIRING /{print $3}' "$work/sim.out")
wireless=$(awk '/^WIRELESS /{print $3}' "$work/sim.out")

echo 482913 | "$pair" pair --key "$work/adbkey" "$pairing" - > "$work/pair.out" \
    || { echo "FAIL: pairing: $(cat "$work/pair.out")"; exit 1; }

# The link's input stays open (a pipe this script holds) so that it does not end by itself.
mkfifo "$work/input"
exec 3<>"$work/input"
"$pair" link --key "$work/adbkey" --server-version 41 "$wireless" < "$work/input" > "$work/link.out" 2> "$work/link.err" &
pids+=($!)
wait_for_line "$work/link.out" '^linked$' 20 || { echo "FAIL: the link did not link"; cat "$work/link.out" "$work/link.err"; exit 1; }

started=$(date +%s%N)
ip link set lo down
if ! wait_for_line "$work/link.out" '^down ' "$bound_s"; then
    echo "FAIL: the unit went silent and the link still says it is linked after ${bound_s} s"
    cat "$work/link.out"
    exit 1
fi
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
echo "PASS: the link said '$(grep '^down ' "$work/link.out" | head -1)' ${elapsed_ms} ms after the unit went silent"
