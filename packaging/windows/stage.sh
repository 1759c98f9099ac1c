#!/usr/bin/env bash
# Puts a Windows build's files as the downloads hold them into a folder, and
# signs the two programs when a signing command is given:
#   packaging/windows/stage.sh BUILD_DIR STAGE_DIR [SIGN_SCRIPT]
# STAGE_DIR/zip:   razuviz.exe razuvizw.exe README.txt LICENSE THIRD_PARTY_NOTICES.md
# STAGE_DIR/setup: the same programs, the texts as .txt, razuviz.ico and
#                  sidebar.bmp, the Welcome and Finish pages' picture (for makensis)
# Every file gets the time SOURCE_DATE_EPOCH (default: now), so that what is
# packed from them is the same on every machine.
set -euo pipefail
PROJ=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1 stage=$2 sign=${3:-}  # sign: a script that signs the file it is given
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/zip" --strip >/dev/null
if [[ -n "$sign" ]]; then
  for exe in razuviz.exe razuvizw.exe; do
    sh "$sign" "$stage/zip/$exe" || { echo "stage.sh: signing $exe failed" >&2; exit 1; }
  done
fi
mkdir -p "$stage/setup"
cp "$stage/zip/razuviz.exe" "$stage/zip/razuvizw.exe" "$stage/zip/README.txt" "$stage/setup/"
cp "$stage/zip/LICENSE" "$stage/setup/LICENSE.txt"
cp "$stage/zip/THIRD_PARTY_NOTICES.md" "$stage/setup/THIRD_PARTY_NOTICES.txt"
cp "$PROJ/packaging/icons/razuviz.ico" "$stage/setup/"
python3 "$PROJ/tools/gen_sidebar.py" "$stage/setup/sidebar.bmp"
touch -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" "$stage"/zip/* "$stage"/setup/*
