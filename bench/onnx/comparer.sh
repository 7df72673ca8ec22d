#!/usr/bin/env bash
# Two builds of bench_onnx side by side on a shared machine: their runs alternate (which one
# goes first alternates too), then each shape's median run time over every round, per build.
# Usage: bench/onnx/comparer.sh OLD_BENCH NEW_BENCH [ROUNDS] [RUNS_PER_ROUND] [SHAPE [THREADS]]
# Each build waits between steps the way it does on its own (no OMP_WAIT_POLICY is set).
set -euo pipefail
ancien=$1 nouveau=$2 manches=${3:-3} tours=${4:-5}
sortie=$(mktemp -d)
trap 'rm -rf "$sortie"' EXIT
for ((m = 0; m < manches; m++)); do
  if ((m % 2 == 0)); then ordre=(ancien nouveau); else ordre=(nouveau ancien); fi
  for qui in "${ordre[@]}"; do
    bin=$ancien
    [[ $qui == nouveau ]] && bin=$nouveau
    "$bin" "$tours" "${@:5}" >>"$sortie/$qui" 2>&1
  done
done
# "name: load" opens a shape; "  N thread(s): median X ms" lines follow, the generated-code ones first.
resume() {
  awk '/: load/ {cas = $1 " " $2; sans = 0}
       /without generated code/ {sans = 1}
       /median/ {cle = cas " " $1 "t" (sans ? " sans code" : ""); v[cle] = v[cle] " " $4; if (!(cle in vu)) {vu[cle] = 1; ordre[++n] = cle}}
       END {for (i = 1; i <= n; i++) print ordre[i] "|" v[ordre[i]]}' "$1"
}
mediane() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
printf '%-36s %10s %10s %7s\n' "shape, threads" "before" "after" "ratio"
declare -A avant
while IFS='|' read -r cle v; do avant[$cle]=$v; done < <(resume "$sortie/ancien")
resume "$sortie/nouveau" | while IFS='|' read -r cle n; do
  [[ -n ${avant[$cle]:-} ]] || continue
  ma=$(mediane <<<"${avant[$cle]}") mn=$(mediane <<<"$n")
  printf '%-36s %8.1f ms %8.1f ms %7.2f\n' "$cle" "$ma" "$mn" "$(awk -v a="$ma" -v b="$mn" 'BEGIN { print b / a }')"
done
