#!/usr/bin/env bash
# Makes the results of tests/platform/data/narrow-text.tsv anew: the Windows
# build's decoding of each case, run under Wine. The Linux build is tested
# against the table (platform_tests), the Windows build too.
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wine-prefix}"
# Wine maps text through the host's locale, whatever the caller's is.
export LC_ALL=C.UTF-8
unset LANGUAGE
mkdir -p "$WINEPREFIX"
bash scripts/windows-deps.sh
[ -e build/windows-x64/CMakeCache.txt ] || cmake --preset windows-x64 >/dev/null
cmake --build --preset windows-x64 --target make_narrow_text_table >/dev/null
table=tests/platform/data/narrow-text.tsv
wine build/windows-x64/bin/make_narrow_text_table.exe <"$table" >"$table.new"
mv "$table.new" "$table"
git diff --stat -- "$table"
