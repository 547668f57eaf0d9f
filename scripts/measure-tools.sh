#!/usr/bin/env bash
# Time and peak memory of attrblock on the inputs that used to blow up:
# explain on deep chains (998 nodes, the deepest holding 300 or 2620 items),
# from-json on long arrays of objects and a large
# document, build with many distinct tables. Prints one row a run.
#   scripts/measure-tools.sh [ATTRBLOCK]   (default: build/release's)
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/release/tools/attrblock/attrblock}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A chain of $1 tables, the deepest holding $2 string items.
chain_json() {
  awk -v depth="$1" -v leaves="$2" 'BEGIN {
    for (i = 0; i < depth; i++) printf "{\"type\":\"table\",\"name\":\"t%d\",\"children\":[", i
    for (i = 0; i < leaves; i++) printf "%s{\"type\":\"string\",\"name\":\"leaf%d\",\"stringValue\":\"v\"}", (i ? "," : ""), i
    for (i = 0; i < depth; i++) printf "]}"
  }'
}
empties_json() { awk -v n="$1" 'BEGIN { printf "{\"children\":["; for (i = 0; i < n; i++) printf "%s{}", (i ? "," : ""); printf "]}" }'; }

printf '%-40s %10s %12s\n' run seconds "peak RSS KB"
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>err.txt || { echo "$name: failed: $(head -1 err.txt)"; return; }
  read -r seconds rss <time.txt
  printf '%-40s %10s %12s\n' "$name" "$seconds" "$rss"
}

chain_json 997 300 >chain300.json
"$tool" from-json chain300.json -o chain300.blk
chain_json 997 2620 >chain2620.json
"$tool" from-json chain2620.json -o chain2620.blk
measure "explain $(stat -c %s chain300.blk) B chain" "$tool" explain chain300.blk
measure "explain $(stat -c %s chain2620.blk) B chain" "$tool" explain chain2620.blk

for n in 100000 1000000; do
  empties_json $n >empties$n.json
  measure "from-json $n {} ($(stat -c %s empties$n.json) B)" "$tool" from-json empties$n.json -o out.blk
done
# A document of that size as to-json writes it, every field of every node:
# 620 tables of 4 items.
awk 'BEGIN { for (i = 0; i < 620; i++) for (j = 0; j < 4; j++) printf "T%d.x%d=%d\n", i, j, i }' >doc.pairs
"$tool" build --pairs doc.pairs -o doc.blk
"$tool" to-json doc.blk -o doc.json
measure "from-json to-json's $(stat -c %s doc.json) B" "$tool" from-json doc.json -o out.blk

awk 'BEGIN { for (i = 0; i < 40000; i++) printf "T%d.x=%d\n", i, i }' >tables.pairs
measure "build 40000 tables" "$tool" build --pairs tables.pairs -o out.blk
