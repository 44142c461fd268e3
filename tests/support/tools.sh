# What every test script shares, sourced by each: failing with a reason, and skipping when a tool
# is missing.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Skips (77) when one of the tools is missing; under CI=true that fails instead.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      [ "${CI:-}" = true ] && fail "$tool is missing"
      echo "SKIP: $tool is missing (scripts/install-deps.sh installs it)"
      exit 77
    fi
  done
}
