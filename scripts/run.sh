#!/usr/bin/env bash
# Starts the Scoffler from its word folder, copying the shipped word lists there on first use.
set -euo pipefail
build=${1:-build/dev}
src=$(cd "$(dirname "$0")/.." && pwd)
words="${XDG_DATA_HOME:-$HOME/.local/share}/scoffler"

mkdir -p "$words"
if ! ls "$words"/*.isl >/dev/null 2>&1; then
  cp "$src"/data/*.isl "$words"/
  echo "Copied the shipped word lists to $words"
fi
cd "$words"
exec "$src/$build/cli/scoffle" 5
