#!/usr/bin/env bash
# Builds the release into dist/, what a player downloads:
#   VeskInstaller.exe                            the installer (x86_64)
#   VeskTools.zip, VeskRollback.zip, VeskExtra.zip
#                                                one zip per component, each plug-in (32-bit
#                                                x86) with its default settings file, in the
#                                                layout the installer recognises
#   VeskInstaller\modules\scripts\Tarn-Maps.asi  the stage module the installer copies with
#                                                a stage pack
# The installer's release table holds the digests of the plug-ins in those zips: they are
# built first and staged in build/release, which the installer's build hashes. The i686
# build also makes vesk_emu.dll, the routines the emulator tests run (not shipped).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
cmake -S "$root" -B "$root/build/i686" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DVESK_INSTALLER=OFF -DVESK_EMU_LIBRARY=ON >/dev/null
cmake --build "$root/build/i686" -j "$jobs"

# The files of each zip, under the zip's name, as the zip holds them.
release="$root/build/release"
rm -rf "$release"
stage() {  # stage <zip or folder> <path in it> <file>; settings files in CR LF for Notepad
  mkdir -p "$release/$1/$(dirname "$2")"
  case "$2" in
    *.ini) sed 's/\r*$/\r/' "$3" >"$release/$1/$2" ;;
    *) cp "$3" "$release/$1/$2" ;;
  esac
}
stage VeskTools VeskTools.asi "$root/build/i686/core/VeskTools.asi"
stage VeskTools VeskTools.ini "$root/core/VeskTools.ini"
stage VeskRollback scripts/VeskRollback.asi "$root/build/i686/rollback/VeskRollback.asi"
stage VeskRollback scripts/VeskRollback.ini "$root/rollback/VeskRollback.ini"
stage VeskExtra scripts/VeskExtra.asi "$root/build/i686/extra/VeskExtra.asi"
stage VeskExtra scripts/VeskExtra.ini "$root/extra/VeskExtra.ini"
stage VeskInstaller modules/scripts/Tarn-Maps.asi "$root/build/i686/maps/Tarn-Maps.asi"

cmake -S "$root" -B "$root/build/x86_64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DVESK_PLUGINS=OFF -DVESK_RELEASE_PLUGINS="$release" >/dev/null
cmake --build "$root/build/x86_64" -j "$jobs"

rm -rf "$root/dist"
mkdir -p "$root/dist"
cp "$root/build/x86_64/installer/VeskInstaller.exe" "$root/dist/"
cp -r "$release/VeskInstaller" "$root/dist/"
# Deflated, the staged bytes as they are, with fixed times, so that the same sources give
# the same zips.
python3 - "$release" "$root/dist" <<'EOF'
import pathlib, sys, zipfile
release, dist = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for component in ("VeskTools", "VeskRollback", "VeskExtra"):
    with zipfile.ZipFile(dist / f"{component}.zip", "w", zipfile.ZIP_DEFLATED) as out:
        for path in sorted(p for p in (release / component).rglob("*") if p.is_file()):
            info = zipfile.ZipInfo(path.relative_to(release / component).as_posix(), (1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, path.read_bytes())
EOF
ls -lR "$root/dist"
