#!/usr/bin/env bash
# Writes the Windows installer with makensis from packaging/windows/Squalion.nsi: lists the
# bundle's files one by one (so that the uninstaller removes exactly those, and every installed
# file is checked against its size) and passes the rest as defines. scripts/package and the
# installer tests both write it with this.
#
#   write-installer.sh VERSION BUNDLE APPLICATION NOTICES SIDE-BITMAP OUT-FILE [GUIDE]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
(($# == 6 || $# == 7)) || { echo "usage: write-installer.sh VERSION BUNDLE APPLICATION NOTICES SIDE-BITMAP OUT-FILE [GUIDE]" >&2; exit 2; }
version="$1" bundle="$2" application="$3" notices="$4" side_bitmap="$5" out_file="$6" guide="${7:-}"

s="$(mktemp -d)"
trap 'rm -rf "$s"' EXIT

windows_path() { echo "${1//\//\\}"; }
install="$s/bundle-install.nsh" uninstall="$s/bundle-uninstall.nsh"
dirs=() files=() current="-"
mapfile -t dirs < <(cd "$bundle" && find . -mindepth 1 -type d | sed 's|^\./||' | LC_ALL=C sort)
mapfile -t files < <(cd "$bundle" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
{
    echo 'CreateDirectory "${BUNDLE_DIR}"'
    for dir in "${dirs[@]}"; do
        echo "CreateDirectory \"\${BUNDLE_DIR}\\$(windows_path "$dir")\""
    done
    for file in "${files[@]}"; do
        dir="$(dirname "$file")"
        if [[ "$dir" != "$current" ]]; then
            current="$dir"
            if [[ "$dir" == . ]]; then
                echo 'SetOutPath "${BUNDLE_DIR}"'
            else
                echo "SetOutPath \"\${BUNDLE_DIR}\\$(windows_path "$dir")\""
            fi
        fi
        echo "File \"$bundle/$file\""
        echo "!insertmacro InstalledFileIs \"\${BUNDLE_DIR}\\$(windows_path "$file")\" $(stat -c %s "$bundle/$file")"
    done
} >"$install"
{
    for file in "${files[@]}"; do
        echo "Delete \"\${BUNDLE_DIR}\\$(windows_path "$file")\""
    done
    for ((i = ${#dirs[@]} - 1; i >= 0; --i)); do
        echo "RMDir \"\${BUNDLE_DIR}\\$(windows_path "${dirs[i]}")\""
    done
    echo 'RMDir "${BUNDLE_DIR}"'
} >"$uninstall"

size_kb=$(($(du -sk "$bundle" | cut -f1) + $(du -sk "$application" | cut -f1) + $(du -sk "$notices" | cut -f1)))
guide_define=()
if [[ -n "$guide" ]]; then
    size_kb=$((size_kb + $(du -sk "$guide" | cut -f1)))
    guide_define=("-DGUIDE=$guide")
fi
makensis -V2 -NOCD "-DVERSION=$version" "-DFILE_VERSION=$version.0" "-DOUTFILE=$out_file" \
    "-DICON=$here/Squalion.ico" "-DAPPLICATION=$application" "-DAPPLICATION_SIZE=$(stat -c %s "$application")" \
    "-DWIZARD_BITMAP=$side_bitmap" "-DBUNDLE_INSTALL=$install" "-DBUNDLE_UNINSTALL=$uninstall" "-DNOTICES=$notices" \
    "-DESTIMATED_SIZE_KB=$size_kb" "${guide_define[@]}" "$here/Squalion.nsi"
