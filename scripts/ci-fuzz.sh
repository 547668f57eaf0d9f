#!/usr/bin/env bash
# Every fuzz target for a bounded time; any crash, leak, OOM or timeout fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# A smoke run on every change (the corpus replay runs with the tests);
# fuzz/run.sh --long is the deep run.
MIRA3D_FUZZ_SECONDS="${MIRA3D_FUZZ_SECONDS:-15}" bash fuzz/run.sh --ci
