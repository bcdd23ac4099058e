#!/usr/bin/env bash
# Builds the service and runs it on an embedded default until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target position
export VESK_RSU_NR=${VESK_RSU_NR:-4711} VESK_RSU_TYPE=${VESK_RSU_TYPE:-FLIRT_DEMO}
export DISABLE_CCUCLIENT=${DISABLE_CCUCLIENT:-true} DISABLE_FLIRTTCMSCLIENT=${DISABLE_FLIRTTCMSCLIENT:-true}
exec build/release/position/cmd/position/position
