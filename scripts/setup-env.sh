#!/usr/bin/env bash
# Writes a local .env (ignored by git) when there is none: DEBUG off and a freshly
# generated model-file key. An existing .env is left alone.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
envfile="$root/.env"
if [ -e "$envfile" ]; then
  exit 0
fi
umask 077
key="$(openssl rand 32 | base64 | tr '+/' '-_')"
printf 'DEBUG=0\nTAVREL_MODEL_KEY=%s\n' "$key" > "$envfile"
echo "wrote $envfile with a new model-file key"
