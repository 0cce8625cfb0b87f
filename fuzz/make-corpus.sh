#!/usr/bin/env bash
# Writes the seed corpus of the version reader's fuzz target: small well-formed files from mkpe
# and broken copies of them (cut short, offsets pointing away, loops, huge counts). The replay
# test expects "valid-*" to hold a version resource and the broken ones (no-version, cut-, bad-,
# loop-, huge-, zero-, language-) not to; any other name (say a fuzzer finding) only must not crash.
#
#   fuzz/make-corpus.sh build/host/tools/mkpe [fuzz/corpus]
set -euo pipefail
mkpe=$(realpath "$1")
out=${2:-$(dirname "$0")/corpus}
mkdir -p "$out"
cd "$out"

# patch FILE OFFSET HEXBYTES: overwrite bytes in place (little-endian values written byte by byte).
patch() {
  printf "$(echo "$3" | sed 's/../\\x&/g')" | dd of="$1" bs=1 seek=$(($2)) conv=notrunc status=none
}
copy() { cp "$1" "$2"; }

# Well-formed files. In a PE32 file from mkpe: PE header at 0x40, optional header at 0x58, section
# table at 0x138, resource directory at 0x200 (type 0x200, name 0x218, language 0x230), data
# entry at 0x248, VS_VERSIONINFO at 0x258.
"$mkpe" valid-korean-arm.exe --translation 0412:04b0 --fixed 1.0.0.3 \
  --string 041204b0:FileVersion=1.0.0.3 --string 041204b0:ProductVersion=2.1.0.7 \
  --string "041204b0:CompanyName=조르브" --string "041204b0:FileDescription=업그레이드 프로그램"
"$mkpe" valid-thumb.exe --machine thumb --string 041204B0:FileVersion=3.2.1.0
"$mkpe" valid-pe32plus-amd64.exe --machine amd64 --pe32plus --string 040904b0:FileVersion=4.0 \
  --string 040904b0:ProductVersion=4.0
"$mkpe" valid-pe32plus-arm.exe --machine arm --pe32plus --string 041204b0:ProductVersion=1.2
"$mkpe" valid-two-translations.exe --translation 0409:04b0 --translation 0412:04b0 \
  --string 040904b0:ProductVersion=1 --string 041204b0:FileVersion=1.0.0.9
"$mkpe" valid-empty-value.exe --string 041204b0:FileVersion= --string 041204b0:ProductVersion=5
"$mkpe" valid-bare.exe --no-fixed --no-translation --string 041204b0:FileVersion=7
"$mkpe" valid-no-strings.exe --translation 0412:04b0 --fixed 9.9.9.9
"$mkpe" no-version.exe --no-version

base=valid-korean-arm.exe
size=$(stat -c %s "$base")

# Cut short inside each part of the file.
for at in 0x50 0x100 0x20a 0x236 0x250 0x270; do
  head -c $((at)) "$base" >"cut-at-$at.exe"
done

# Offsets and lengths that point outside the file.
copy $base bad-lfanew.exe; patch bad-lfanew.exe 0x3c f0ffffff
copy $base bad-section-count.exe; patch bad-section-count.exe 0x46 ffff
copy $base bad-optional-size.exe; patch bad-optional-size.exe 0x54 ffff
copy $base bad-raw-pointer.exe; patch bad-raw-pointer.exe 0x14c 00f0ffff
copy $base bad-resource-rva.exe; patch bad-resource-rva.exe 0xc8 00000080
copy $base bad-data-rva.exe; patch bad-data-rva.exe 0x248 fcffffff
copy $base bad-data-size.exe; patch bad-data-size.exe 0x24c ffffff7f
copy $base bad-node-length.exe; patch bad-node-length.exe 0x258 ffff
copy $base zero-node-length.exe; patch zero-node-length.exe 0x258 0000
copy $base clamped-value-length.exe; patch clamped-value-length.exe 0x25a ffff

# Loops and huge counts in the resource directory.
copy $base loop-type-to-root.exe; patch loop-type-to-root.exe 0x214 00000080
copy $base loop-name-to-self.exe; patch loop-name-to-self.exe 0x22c 18000080
copy $base huge-counts.exe; patch huge-counts.exe 0x20c ffffffff
copy $base language-is-directory.exe; patch language-is-directory.exe 0x244 30000080

[ "$(stat -c %s $base)" = "$size" ]
