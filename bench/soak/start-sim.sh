# Sourced by the soak scripts: a private `ct-sim --demo` on "$OUT/ct-sim.sock" from "$BIN",
# ended with the script; sets sock.
mkdir -p "$OUT"
sock="$OUT/ct-sim.sock"
"$BIN/ct-sim" --socket "$sock" --demo > "$OUT/ct-sim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
