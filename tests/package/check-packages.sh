#!/usr/bin/env bash
# Packages the builds at hand with scripts/package, then unpacks or installs each package the
# way a user's machine would and loads what it holds:
#   the zip       unpacked, its bundle through the factory check under Wine, its Squalion.exe
#                 the built application;
#   the installer run silently under Wine: the bundle in Common Files\VST3 passes the factory
#                 check from there, the application and its Start-menu entry are in place,
#                 the Add/Remove Programs key holds the right values, a
#                 second install over an older one replaces it, the silent uninstall leaves
#                 no bundle, no key and the user's settings file;
# Every package carries THIRD-PARTY-NOTICES.txt (the .deb: its copyright file) as
# packaging/third-party/notices.py writes it, and every module in it exports only its entry
# points, every program nothing (check-exports.sh).
#   the tarball   unpacked, its VST3 through the console host (a held note must bloom), the
#                 LV2 bundle's files, the programs and the manual page; every ELF file in it
#                 through check-elf.sh (the libraries and symbol versions it needs), then the
#                 programs and plug-ins run on a bare system (bare-system.sh);
#   the .deb      lintian (no errors), its control fields, the Depends with the other names
#                 of packages from packaging/debian/alternatives, every ELF file in it through
#                 check-elf.sh, installed into a scratch dpkg root
#                 (never this machine's own system), its desktop entry and AppStream file
#                 validated, the installed VST3 and LV2 loaded by the host tests from their
#                 system paths, then removed and purged without a trace.
# A stand-in user's guide is packaged, so that every package is checked to carry it. Then the
# bad inputs: a missing build, a missing tool and a failed step each stop scripts/package with
# one line and no file in the output folder.
#
#   check-packages.sh ROOT LINUX-BUILD LINUX-CONFIG WINDOWS-BUILD WINE FACTORY-CHECK LINUX-HOST WORK-DIR
# (WINEPREFIX and the rest of Wine's environment come from CTest.)
set -euo pipefail
root="$1" linux_build="$2" linux_config="$3" windows_build="$4" wine="$5" factory_check="$6" linux_host="$7" work="$8"
host_tests="$linux_build/tests/host/squalion_host_tests"
wineserver="$(dirname "$wine")/wineserver"
started=$SECONDS

rm -rf "$work"
mkdir -p "$work/dist" "$work/windows" "$work/linux" "$work/deb"

failures=0
check() { if [[ "$1" == 0 ]]; then echo "ok   $2"; else echo "FAIL $2"; failures=$((failures + 1)); fi; }
# The exit status of a command, as a number for check (its output goes to the given log).
status() {
    local log="$1"; shift
    "$@" >>"$log" 2>&1 && echo 0 || echo $?
}

# A minimal PDF with one empty page, standing in for the user's guide.
guide="$work/Squalion-User-Guide.pdf"
printf '%s\n' '%PDF-1.4' '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
    '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
    '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >> endobj' \
    'trailer << /Root 1 0 R >>' '%%EOF' >"$guide"

package_started=$SECONDS
"$root/scripts/package" --no-build --dist "$work/dist" --linux-build "$linux_build" --linux-config "$linux_config" \
    --windows-build "$windows_build" --guide "$guide"
echo "     (scripts/package took $((SECONDS - package_started)) s)"

notices() { python3 "$root/packaging/third-party/notices.py" "$@"; }
version="$(sed -n 's/^project(Squalion VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
zip="$work/dist/Squalion-$version-windows-x64-vst3.zip"
setup="$work/dist/Squalion-$version-windows-x64-setup.exe"
tarball="$work/dist/Squalion-$version-linux-x86_64.tar.gz"
deb="$work/dist/squalion_$version-1_amd64.deb"
web_zip="$work/dist/Squalion-$version-web.zip"
built_dll="$windows_build/source/plugin/Squalion_artefacts/Release/VST3/Squalion.vst3/Contents/x86_64-win/Squalion.vst3"
[[ -f "$built_dll" ]] || built_dll="$(find "$windows_build/source/plugin/Squalion_artefacts" -path '*Contents/x86_64-win/Squalion.vst3' -type f | head -1)"
built_exe="$windows_build/source/plugin/Squalion_artefacts/Release/Standalone/Squalion.exe"

check "$(cd "$work/dist" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1; echo $?)" "SHA256SUMS matches the packages"
check "$([[ "$(cut -d' ' -f3 "$work/dist/SHA256SUMS" | sort | tr '\n' ' ')" == "$(cd "$work/dist" && ls -1 "$(basename "$deb")" "$(basename "$setup")" "$(basename "$tarball")" "$(basename "$zip")" "$(basename "$web_zip")" | sort | tr '\n' ' ')" ]]; echo $?)" \
    "SHA256SUMS lists the installer, the zip, the .deb, the tarball and the browser edition's zip"
check "$([[ -z "$(find "$work/dist" -name '.package-*')" ]]; echo $?)" "no scratch folder is left in the output folder"

#-- the zip ----------------------------------------------------------------------------------
unzip -q "$zip" -d "$work/windows"
windows_root="$work/windows/Squalion-$version-windows-x64-vst3"
check "$([[ -f "$windows_root/INSTALL.txt" && -f "$windows_root/Squalion.vst3/Contents/x86_64-win/Squalion.vst3" ]]; echo $?)" \
    "the zip holds the bundle and an install note"
check "$(cmp -s "$guide" "$windows_root/Squalion-User-Guide.pdf"; echo $?)" "the zip holds the user's guide"
check "$(cmp -s "$built_exe" "$windows_root/Squalion.exe"; echo $?)" "the zip holds the Standalone application Squalion.exe"
check "$(status "$work/windows/factory-check.txt" "$wine" "$factory_check" "$windows_root/Squalion.vst3")" \
    "the unpacked Windows bundle passes the factory check under Wine"
check "$(status "$work/windows/exports.txt" bash "$root/tests/package/check-exports.sh" --expect 2 "$windows_root")" \
    "the zip's module exports only GetPluginFactory, InitDll and ExitDll, its application nothing"
cat "$work/windows/exports.txt"
check "$(notices --package windows --crlf | cmp -s - "$windows_root/THIRD-PARTY-NOTICES.txt"; echo $?)" \
    "the zip holds the Windows notices of the code of other projects (THIRD-PARTY-NOTICES.txt)"

#-- the browser edition's zip ---------------------------------------------------------------
unzip -q "$web_zip" -d "$work/web"
web_root="$work/web/Squalion-$version-web"
for f in index.html style.css squalion.wasm js/main.js js/worklet.js images/bg.png images/bg-adv.png images/knob.png README.txt; do
    check "$([[ -f "$web_root/$f" ]]; echo $?)" "the browser edition's zip holds $f"
done
check "$(cmp -s "$linux_build/web/site/squalion.wasm" "$web_root/squalion.wasm"; echo $?)" "its engine is the built squalion.wasm"
check "$(cmp -s "$guide" "$web_root/Squalion-User-Guide.pdf"; echo $?)" "the browser edition's zip holds the user's guide"
check "$(notices --package web | cmp -s - "$web_root/THIRD-PARTY-NOTICES.txt"; echo $?)" \
    "the browser edition's zip holds its notices of the code of other projects (THIRD-PARTY-NOTICES.txt)"
# Nothing on the site names another origin: no script, style, font or image from elsewhere.
check "$(grep -rlE '(src|href)=\"(https?:)?//|url\((https?:)?//|import[^;]*from [^;]*https?:|fetch\(.https?:' "$web_root" --include='*.html' --include='*.js' --include='*.css' | grep -q .; echo $((1 - $?)))" \
    "the site loads nothing from another origin"

#-- the installer under Wine -------------------------------------------------------------------
log="$work/windows/installer.txt"
drive_c="$WINEPREFIX/drive_c"
installed_bundle="$drive_c/Program Files/Common Files/VST3/Squalion.vst3"
program_dir="$drive_c/Program Files/KORVANE/Squalion"
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Squalion'
settings="$drive_c/users/$(whoami)/AppData/Roaming/KORVANE/Squalion.settings"
# Wine's registry, in the 64-bit view the installer writes to.
registry_value() {
    "$wine" reg query "$uninstall_key" /v "$1" /reg:64 2>/dev/null | tr -d '\r' |
        awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^  */, ""); print }'
}
run_windows() { "$wine" "$@" >>"$log" 2>&1 && "$wineserver" -w && echo 0 || echo $?; }

# The installer's own version resource (read with icoutils' wrestool, as Explorer shows it).
resource="$(wrestool -x --raw -t 16 "$setup" 2>/dev/null | strings -el | tr '\n' '|')"
for pair in "ProductName|Squalion" "CompanyName|KORVANE" "FileVersion|$version.0" "ProductVersion|$version.0"; do
    check "$([[ "$resource" == *"|$pair|"* ]]; echo $?)" "the installer's version resource gives ${pair/|/ }"
done
check "$([[ "$resource" == *"|FileDescription|Squalion"* ]]; echo $?)" "the installer's version resource has a description"

# The user's settings file, which the uninstaller must leave alone.
mkdir -p "$(dirname "$settings")"
echo '<?xml version="1.0"?><PROPERTIES><VALUE name="advancedMode" val="1"/></PROPERTIES>' >"$settings"

check "$(run_windows "$setup" /S)" "the installer runs silently (/S) under Wine"
check "$(cmp -s "$built_dll" "$installed_bundle/Contents/x86_64-win/Squalion.vst3"; echo $?)" \
    "the bundle is installed in C:\\Program Files\\Common Files\\VST3, byte for byte the built module"
check "$([[ ! -e "$drive_c/Program Files (x86)/Common Files/VST3/Squalion.vst3" ]]; echo $?)" "nothing goes to the 32-bit Common Files"
check "$(status "$work/windows/factory-check-installed.txt" "$wine" "$factory_check" 'C:\Program Files\Common Files\VST3\Squalion.vst3')" \
    "the installed bundle passes the factory check from its Windows path"
check "$(cmp -s "$guide" "$program_dir/Squalion-User-Guide.pdf"; echo $?)" "the user's guide is installed beside the uninstaller"
check "$(notices --package windows --crlf | cmp -s - "$program_dir/THIRD-PARTY-NOTICES.txt"; echo $?)" \
    "the notices of the code of other projects are installed beside the uninstaller"
check "$(status "$work/windows/exports-installed.txt" bash "$root/tests/package/check-exports.sh" --expect 2 \
         "$installed_bundle" "$program_dir/Squalion.exe")" \
    "the installed module exports only its three entry points, the installed application nothing"
cat "$work/windows/exports-installed.txt"
check "$([[ -f "$start_menu/Squalion User Guide.lnk" ]]; echo $?)" "the Start menu has a shortcut to the user's guide"
check "$(cmp -s "$built_exe" "$program_dir/Squalion.exe"; echo $?)" \
    "the application is installed in C:\\Program Files\\KORVANE\\Squalion, byte for byte the built Squalion.exe"
# The shortcut's target, as text in either of the encodings a .lnk file holds paths in.
shortcut_text="$({ strings -a -el "$start_menu/Squalion.lnk"; strings -a "$start_menu/Squalion.lnk"; } 2>/dev/null || true)"
check "$(grep -qi 'KORVANE.Squalion.Squalion\.exe' <<<"$shortcut_text"; echo $?)" \
    "the Start menu has the entry \"Squalion\", a shortcut to the installed application"
for pair in "DisplayName|Squalion" "DisplayVersion|$version" "Publisher|KORVANE" \
            "UninstallString|\"C:\\Program Files\\KORVANE\\Squalion\\Uninstall.exe\"" \
            "DisplayIcon|C:\\Program Files\\KORVANE\\Squalion\\Squalion.exe"; do
    name="${pair%%|*}" expected="${pair#*|}"
    actual="$(registry_value "$name")"
    check "$([[ "$actual" == "$expected" ]]; echo $?)" "the uninstall key's $name is $expected (reads '$actual')"
done
# What the installed files take, in KiB: at least their bytes, at most a few blocks more.
installed_bytes=$(($(find "$installed_bundle" -type f -printf '%s+' | sed 's/+$//') + $(stat -c %s "$guide") + $(stat -c %s "$built_exe") + $(stat -c %s "$program_dir/THIRD-PARTY-NOTICES.txt")))
estimated_kb="$(registry_value EstimatedSize)"
check "$([[ "$estimated_kb" == 0x* ]] && ((estimated_kb * 1024 >= installed_bytes && estimated_kb * 1024 <= installed_bytes + 65536)); echo $?)" \
    "the uninstall key's EstimatedSize is the installed size ($installed_bytes bytes; reads '$estimated_kb' KiB)"

# An older version's leftovers: a file the new bundle does not have, an older version number.
echo "from 1.0" >"$installed_bundle/Contents/x86_64-win/Squalion-1.0-only.dat"
"$wine" reg add "$uninstall_key" /v DisplayVersion /d 1.0.0 /f /reg:64 >>"$log" 2>&1
check "$(run_windows "$setup" /S)" "a second silent install over an older one succeeds"
check "$([[ ! -e "$installed_bundle/Contents/x86_64-win/Squalion-1.0-only.dat" ]] && cmp -s "$built_dll" "$installed_bundle/Contents/x86_64-win/Squalion.vst3"; echo $?)" \
    "the second install replaced the old bundle: no file of it is left"
check "$([[ "$(registry_value DisplayVersion)" == "$version" ]]; echo $?)" "the second install wrote its own version into the key"

check "$(run_windows 'C:\Program Files\KORVANE\Squalion\Uninstall.exe' /S)" "the uninstaller runs silently"
check "$([[ ! -e "$installed_bundle" && -d "$drive_c/Program Files/Common Files/VST3" ]]; echo $?)" \
    "the uninstaller removed the bundle and kept the shared VST3 folder"
check "$([[ ! -e "$drive_c/Program Files/KORVANE" && ! -e "$start_menu/Squalion User Guide.lnk" ]]; echo $?)" \
    "the uninstaller removed itself, the application, the guide and the guide's shortcut"
check "$([[ ! -e "$start_menu/Squalion.lnk" ]]; echo $?)" "the uninstaller removed the application's Start-menu entry"
check "$("$wine" reg query "$uninstall_key" /reg:64 >/dev/null 2>&1 && echo 1 || echo 0)" "the uninstall key is gone"
check "$([[ -f "$settings" ]]; echo $?)" "the user's settings file stays"
rm -f "$settings"

#-- the tarball --------------------------------------------------------------------------------
tar -xzf "$tarball" -C "$work/linux"
linux_root="$work/linux/Squalion-$version-linux-x86_64"
for f in INSTALL.txt THIRD-PARTY-NOTICES.txt Squalion.vst3/Contents/x86_64-linux/Squalion.so Squalion.lv2/manifest.ttl Squalion.lv2/libSqualion.so \
         squalion-render.1 Squalion-User-Guide.pdf; do
    check "$([[ -f "$linux_root/$f" ]]; echo $?)" "the tarball holds $f"
done
check "$([[ -x "$linux_root/Squalion" && -x "$linux_root/squalion-render" ]]; echo $?)" "the Standalone and the render tool are executable"
check "$(notices --package linux | cmp -s - "$linux_root/THIRD-PARTY-NOTICES.txt"; echo $?)" \
    "the tarball holds the Linux notices of the code of other projects"
check "$(status "$work/linux/exports.txt" bash "$root/tests/package/check-exports.sh" --expect 4 "$linux_root")" \
    "the tarball's modules export only their entry points, its programs nothing"
cat "$work/linux/exports.txt"
check "$(status "$work/linux/host.txt" "$linux_host" tone "$linux_root/Squalion.vst3" "$work/linux/tone.txt" "$work/linux/state.bin")" \
    "the unpacked Linux VST3 loads in the console host"
check "$(grep -q '^finite=1' "$work/linux/tone.txt" 2>/dev/null && awk -F= '/^levelDb=/ { exit !($2 > -40) }' "$work/linux/tone.txt"; echo $?)" \
    "a held note blooms through the unpacked Linux VST3"
check "$("$linux_root/squalion-render" --help >/dev/null 2>&1; echo $?)" "the unpacked render tool starts"
check "$(man_warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$linux_root/squalion-render.1" 2>&1 >/dev/null)"; [[ -z "$man_warnings" ]]; echo $?)" \
    "the tarball's manual page renders without warnings"

# The Linux binaries as any system with glibc 2.35 or later sees them.
portable_started=$SECONDS
check "$(status "$work/linux/elf.txt" bash "$root/tests/package/check-elf.sh" --expect 4 "$linux_root")" \
    "every ELF file of the tarball needs only the allowed libraries and symbol versions"
cat "$work/linux/elf.txt"
bash "$root/tests/package/bare-system.sh" "$linux_root" "$linux_host" "$work/bare" && bare_failures=0 || bare_failures=$?
failures=$((failures + bare_failures))
echo "     (the ELF check and the bare-system run took $((SECONDS - portable_started)) s)"

#-- the Debian package -------------------------------------------------------------------------
log="$work/deb/log.txt"
lintian --fail-on error --display-level '>=warning' "$deb" >"$work/deb/lintian.txt" 2>&1 && lintian_status=0 || lintian_status=$?
check "$lintian_status" "lintian reports no errors ($(grep -c '^W:' "$work/deb/lintian.txt" || true) warnings: $work/deb/lintian.txt)"
cat "$work/deb/lintian.txt"

field() { dpkg-deb -f "$deb" "$1"; }
check "$([[ "$(field Package) $(field Version) $(field Architecture)" == "squalion $version-1 amd64" ]]; echo $?)" \
    "the package is squalion $version-1 for amd64"
check "$([[ "$(field Depends)" == *"libc6 (>="* ]]; echo $?)" "Depends comes from the linked libraries ($(field Depends))"
# Parsed as dpkg parses it; every package named in packaging/debian/alternatives has each of its
# other names beside it, with the same version.
alternatives_check() {
    perl -MDpkg::Deps -e '
        my ($depends, $table) = @ARGV;
        my $deps = deps_parse ($depends) or die "the Depends does not parse: $depends\n";
        open (my $t, "<", $table) or die "cannot read $table\n";
        my %other;
        while (<$t>) { s/#.*//; my ($name, $others) = split; $other{$name} = [split /,/, $others] if $others; }
        my $bad = 0;
        for my $group ($deps->get_deps) {
            my @simple = $group->isa ("Dpkg::Deps::OR") ? $group->get_deps : ($group);
            my $first = $simple[0];
            for my $name (@{$other{$first->{package}} || []}) {
                my ($alt) = grep { $_->{package} eq $name } @simple;
                if (!$alt) { print "$first->{package} has no alternative $name\n"; $bad = 1; next; }
                if (($alt->{relation} // "") ne ($first->{relation} // "") || ($alt->{version} // "") ne ($first->{version} // "")) {
                    print "$name is not asked for at the version of $first->{package}\n"; $bad = 1;
                }
            }
        }
        exit $bad;' "$(field Depends)" "$root/packaging/debian/alternatives"
}
check "$(status "$work/deb/depends.txt" alternatives_check)" \
    "Depends parses, each package of packaging/debian/alternatives has its other names beside it"
cat "$work/deb/depends.txt"
check "$([[ "$(field Depends)" == *"libasound2 (>= "*") | libasound2t64 (>= "* ]]; echo $?)" \
    "Depends lets libasound2t64 stand for libasound2 (Ubuntu 24.04, Debian 13)"
mkdir -p "$work/deb/contents"
dpkg-deb -x "$deb" "$work/deb/contents"
check "$(status "$work/deb/elf.txt" bash "$root/tests/package/check-elf.sh" --expect 4 "$work/deb/contents")" \
    "every ELF file of the .deb needs only the allowed libraries and symbol versions"
cat "$work/deb/elf.txt"
check "$(status "$work/deb/exports.txt" bash "$root/tests/package/check-exports.sh" --expect 4 "$work/deb/contents")" \
    "the .deb's modules export only their entry points, its programs nothing"
cat "$work/deb/exports.txt"
check "$(cat "$root/packaging/debian/copyright" <(echo) <(notices --package linux --debian) |
         cmp -s - "$work/deb/contents/usr/share/doc/squalion/copyright"; echo $?)" \
    "the .deb's copyright file carries the Linux notices, pointing to /usr/share/common-licenses"

# A scratch dpkg root: its database starts as a copy of this machine's package list, so that
# the dependencies are checked against a real Debian system, and its files under WORK.
scratch="$work/deb/root" admin="$work/deb/admin"
mkdir -p "$scratch" "$admin/info" "$admin/updates" "$admin/triggers"
cp /var/lib/dpkg/status "$admin/status"
touch "$admin/available"
dpkg-query -W -f '${binary:Package}\n' | while IFS= read -r p; do : >"$admin/info/$p.list"; done
scratch_dpkg() { dpkg --admindir="$admin" --instdir="$scratch" --force-script-chrootless --no-triggers "$@"; }

check "$(status "$log" scratch_dpkg -i "$deb")" "the package installs into the scratch root with its dependencies met"
for f in usr/lib/vst3/Squalion.vst3/Contents/x86_64-linux/Squalion.so usr/lib/lv2/Squalion.lv2/manifest.ttl \
         usr/bin/squalion usr/bin/squalion-render usr/share/applications/com.korvane.squalion.desktop \
         usr/share/metainfo/com.korvane.squalion.metainfo.xml usr/share/man/man1/squalion-render.1.gz \
         usr/share/man/man1/squalion.1.gz usr/share/doc/squalion/copyright usr/share/doc/squalion/changelog.Debian.gz \
         usr/share/doc/squalion/Squalion-User-Guide.pdf; do
    check "$([[ -f "$scratch/$f" ]]; echo $?)" "the package installs /$f"
done
for size in 16 22 24 32 48 64 128 256 512; do
    icon="$scratch/usr/share/icons/hicolor/${size}x$size/apps/squalion.png"
    check "$(file -b "$icon" 2>/dev/null | grep -q "PNG image data, $size x $size,"; echo $?)" "a ${size}x$size hicolor icon made from the logo"
done
check "$(status "$log" desktop-file-validate "$scratch/usr/share/applications/com.korvane.squalion.desktop")" "desktop-file-validate passes the desktop entry"
check "$(status "$log" appstreamcli validate --no-net "$scratch/usr/share/metainfo/com.korvane.squalion.metainfo.xml")" \
    "appstreamcli validate passes the AppStream file"
check "$(status "$log" "$scratch/usr/bin/squalion-render" --version)" "the installed render tool starts"
check "$(man_warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$scratch/usr/share/man/man1/squalion-render.1.gz" 2>&1 >/dev/null)"; [[ -z "$man_warnings" ]]; echo $?)" \
    "the installed manual page renders without warnings"
check "$(SQUALION_INSTALLED_VST3="$scratch/usr/lib/vst3/Squalion.vst3" SQUALION_INSTALLED_LV2="$scratch/usr/lib/lv2/Squalion.lv2" \
    status "$work/deb/host-tests.txt" "$host_tests" --gtest_filter='Vst3Module.*:HostedVst3.*:HostedLv2.*')" \
    "the host tests pass on the VST3 and LV2 installed in /usr/lib/vst3 and /usr/lib/lv2 of the scratch root"
check "$(grep -q '\[  PASSED  \] [1-9]' "$work/deb/host-tests.txt"; echo $?)" "the host tests ran ($(grep -o 'PASSED  \] [0-9]* tests' "$work/deb/host-tests.txt" || echo none))"

check "$(status "$log" scratch_dpkg -r squalion)" "the package removes cleanly"
check "$(status "$log" scratch_dpkg -P squalion)" "the package purges cleanly"
check "$([[ -z "$(find "$scratch" -mindepth 1 -print -quit)" ]]; echo $?)" "nothing of the package is left in the scratch root"
check "$(dpkg-query --admindir="$admin" -W -f '${db:Status-Abbrev}' squalion 2>/dev/null | grep -q '^i' && echo 1 || echo 0)" \
    "the scratch database no longer lists it as installed"

#-- bad input ----------------------------------------------------------------------------------
# Each run: exit status 1, exactly one line on stderr that names the problem, no file written.
bad_run() {
    local name="$1" expected="$2"; shift 2
    local out="$work/bad/$name"
    mkdir -p "$out"
    local rc=0
    "$@" --no-build --dist "$out/dist" --linux-config "$linux_config" --windows-build "$windows_build" \
        >"$out/stdout" 2>"$out/stderr" || rc=$?
    check "$([[ $rc == 1 && "$(wc -l <"$out/stderr")" == 1 ]] && grep -q -- "$expected" "$out/stderr"; echo $?)" \
        "$name: one line naming it ($(head -c 200 "$out/stderr" | tr '\n' ' '))"
    check "$([[ -z "$(find "$out/dist" -mindepth 1 -print -quit 2>/dev/null)" ]]; echo $?)" "$name: no file in the output folder"
}
bad_run "a missing build" "missing $work/bad/empty-build" \
    "$root/scripts/package" --linux-build "$work/bad/empty-build"

# PATH with every program of this machine but makensis.
mkdir -p "$work/bad/bin-without-makensis"
cp -sn /usr/local/bin/* /usr/bin/* /bin/* "$work/bad/bin-without-makensis/" 2>/dev/null || true
rm -f "$work/bad/bin-without-makensis/makensis"
bad_run "a missing tool" "makensis is missing" \
    env PATH="$work/bad/bin-without-makensis" "$root/scripts/package" --linux-build "$linux_build"

# A zip that dies half-way through its archive (the Linux programs are already staged).
mkdir -p "$work/bad/bin-failing-zip"
cat >"$work/bad/bin-failing-zip/zip" <<'FAKE'
#!/bin/sh
for a; do case "$a" in *.zip) head -c 100000 /dev/urandom >"$a" ;; esac; done
echo "zip I/O error: No space left on device" >&2
exit 14
FAKE
chmod +x "$work/bad/bin-failing-zip/zip"
bad_run "a failed step" "writing the zip failed: zip I/O error: No space left on device" \
    env PATH="$work/bad/bin-failing-zip:$PATH" "$root/scripts/package" --linux-build "$linux_build"

echo "     (the package checks took $((SECONDS - started)) s)"
if ((failures)); then
    echo "$failures checks failed"
    cat "$work/windows/factory-check.txt" "$work/windows/factory-check-installed.txt" "$work/deb/host-tests.txt" 2>/dev/null || true
fi
exit "$failures"
