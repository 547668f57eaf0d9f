#!/usr/bin/env bash
# Every benchmark once, on small trees, so that none can rot.
set -euo pipefail
cd "$(dirname "$0")/.."
bash bench/run.sh --smoke
