#!/usr/bin/env bash
# HTTP load on a running server (scripts/run in another terminal):
#   bench/http_load.sh [URL_BASE] [SECONDS]
# Measures operation 0 (company data) and operation 3 (an item into the
# buffer) with wrk, 4 threads and 32 keep-alive connections.
set -euo pipefail
base="${1:-http://127.0.0.1:8211}"
secs="${2:-10}"
command -v wrk >/dev/null || { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk >/dev/null; }
item='%7B%22numeroCupom%22%3A%229999%22%2C%22dispositivo%22%3A%22BENCH%22%7D'
echo "operation 0"
wrk -t4 -c32 -d"${secs}s" "$base/datasnap/rest/TSM/updateManipularDB/0/%7B%7D"
echo "operation 3"
wrk -t4 -c32 -d"${secs}s" "$base/datasnap/rest/TSM/updateManipularDB/3/$item"
