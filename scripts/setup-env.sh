#!/usr/bin/env bash
# Gives this checkout a local .env (ignored by git) when it has none: DEBUG off and the
# user's model-file key. An existing .env is left alone.
#
# The key lives once per user, outside any checkout, in
# ${XDG_CONFIG_HOME:-$HOME/.config}/tavrel/model-key (readable by its owner only), so that
# every checkout of that user reads and writes the same model files. It is made there only
# when there is none: from the key of this checkout's .env when it holds one (files saved
# with it stay readable), else at random. The key is never printed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
envfile="$root/.env"
config="${XDG_CONFIG_HOME:-$HOME/.config}/tavrel"
keyfile="$config/model-key"
umask 077

# A key is 32 bytes as 44 characters of URL-safe Base64.
is_key() {
  [[ "$1" =~ ^[A-Za-z0-9_-]{43}=$ ]]
}

# The key that the .env of this checkout sets, without quotes; empty when it sets none.
env_key() {
  [ -f "$envfile" ] || return 0
  sed -n -E "s/^[[:space:]]*(export[[:space:]]+)?TAVREL_MODEL_KEY[[:space:]]*=[[:space:]]*['\"]?([A-Za-z0-9_=-]*)['\"]?[[:space:]]*\$/\\2/p" \
    "$envfile" | tail -n 1
}

mkdir -p "$config"
chmod 700 "$config"

if [ ! -e "$keyfile" ]; then
  key="$(env_key)"
  if is_key "$key"; then
    origin="the key of $envfile"
  else
    key="$(openssl rand 32 | base64 | tr '+/' '-_')"
    origin="a new key"
  fi
  # Written beside its place and linked into it, so that the file is never seen half made;
  # a link never replaces a file, so when another set-up placed its key first, that key
  # stands and is the one read below.
  tmp="$(mktemp "$config/.model-key.XXXXXX")"
  printf '%s\n' "$key" > "$tmp"
  if ln "$tmp" "$keyfile" 2>/dev/null; then
    echo "wrote $origin to $keyfile; copy that file to share model files (see README.md)"
  fi
  rm -f "$tmp"
  if [ ! -e "$keyfile" ]; then
    echo "cannot create $keyfile" >&2
    exit 1
  fi
fi
chmod 600 "$keyfile"

key="$(head -n 1 "$keyfile" | tr -d '[:space:]')"
if ! is_key "$key"; then
  echo "$keyfile does not hold a model-file key (44 characters of URL-safe Base64); fix or remove it" >&2
  exit 1
fi

if [ -e "$envfile" ]; then
  if [ -n "$(env_key)" ] && [ "$(env_key)" != "$key" ]; then
    echo "note: $envfile sets another model-file key than $keyfile; this checkout keeps its own"
  fi
  exit 0
fi
printf 'DEBUG=0\nTAVREL_MODEL_KEY=%s\n' "$key" > "$envfile"
echo "wrote $envfile with the model-file key of $keyfile"
