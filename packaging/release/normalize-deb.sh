#!/usr/bin/env bash
# Makes a .deb from CPack the same on every machine: Installed-Size counted
# from the files (1 KiB a folder, the files' sizes rounded up to KiB, as
# dpkg-gencontrol counts, not the folders' sizes on this file system), every
# time SOURCE_DATE_EPOCH, members in name order (dpkg-deb sorts them).
#   packaging/release/normalize-deb.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
: "${SOURCE_DATE_EPOCH:?set SOURCE_DATE_EPOCH}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$deb" "$work/root"
size=$(cd "$work/root" && find . -path ./DEBIAN -prune -o -mindepth 1 -printf '%y %s\n' |
  awk '$1 == "d" {kib += 1; next} {kib += int(($2 + 1023) / 1024)} END {print kib + 0}')
sed -i "s/^Installed-Size: .*/Installed-Size: $size/" "$work/root/DEBIAN/control"
find "$work/root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --build "$work/root" "$deb" >/dev/null
