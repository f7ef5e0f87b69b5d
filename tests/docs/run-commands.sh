#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# run-commands.sh [--tree DIR] [FILE.md...]: runs every command of the
# project's documents as written (doc-commands.py tells which), each
# document in a shell of its own started in the top folder, in a clean
# clone of this repository's last commit: README.md first, then docs/ and
# CONTRIBUTING.md. The clone gets the zlib sources that scripts/setup.sh
# fetches (.cache) when this tree has them, and is removed at the end.
# --tree DIR runs them in DIR as it is instead, for writing the documents.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tree=""
if [ "${1:-}" = --tree ]; then
  tree=$(cd "$2" && pwd)
  shift 2
fi

if [ -z "$tree" ]; then
  work=$(mktemp -d /tmp/sfx-commands.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  tree=$work/clone
  git clone -q "$here" "$tree"
  git -C "$tree" checkout -q --detach "$(git -C "$here" rev-parse HEAD)"
  if [ -d "$here/.cache" ]; then cp -a "$here/.cache" "$tree/.cache"; fi
  echo "commands: in a clean clone of $(git -C "$tree" log -1 --format='%h %s')"
fi
documents=("$@")
if [ ${#documents[@]} -eq 0 ]; then
  documents=(README.md)
  for file in "$tree"/docs/*.md; do documents+=("docs/${file##*/}"); done
  documents+=(CONTRIBUTING.md)
fi

status=0
for document in "${documents[@]}"; do
  script=$(python3 "$here/tests/docs/doc-commands.py" "$tree/$document") || { status=1; continue; }
  script=${script//"$tree/"/}
  log=$(mktemp)
  start=$SECONDS
  if (cd "$tree" && bash -euo pipefail -c "$script") >"$log" 2>&1; then
    echo "commands: $document: $(grep -c "^== $document:[0-9]*\$" "$log") blocks in $((SECONDS - start)) s"
  else
    tail -n 60 "$log"
    echo "commands: $document: FAILED in the block $(grep "^== $document:" "$log" | tail -n 1 | cut -c4-)" >&2
    status=1
  fi
  rm -f "$log"
done
exit $status
