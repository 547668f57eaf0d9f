#!/usr/bin/env bash
# Every fuzz target for a bounded time; any crash, leak, OOM or timeout fails.
set -euo pipefail
cd "$(dirname "$0")/.."
MIRA3D_FUZZ_SECONDS="${MIRA3D_FUZZ_SECONDS:-40}" bash fuzz/run.sh --ci
