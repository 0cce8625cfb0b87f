#!/usr/bin/env bash
# What mkpe writes, as exiftool reads it back: machine, header kind, fixed version and the string
# fields, Korean text included. Skipped (exit 77) where exiftool is not installed.
#
#   tests/tools/mkpe_exiftool.sh path/to/mkpe
set -uo pipefail
mkpe=$1
if ! command -v exiftool >/dev/null 2>&1; then
  echo "exiftool not found: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check FILE TAG=EXPECTED...: exiftool's values of the tags ("-" when the file has none), read in
# one run per file.
check() {
  local file=$1; shift
  local tags=() expected=() got i
  for pair in "$@"; do
    tags+=("-${pair%%=*}")
    expected+=("${pair#*=}")
  done
  # Tabs become a separator that is not white space, so that empty values keep their place.
  IFS=$'\037' read -r -a got < <(exiftool -q -q -T -charset UTF8 "${tags[@]}" "$work/$file" | tr '\t' '\037')
  for i in "${!tags[@]}"; do
    if [ "${got[$i]-}" != "${expected[$i]}" ]; then
      echo "FAIL $file ${tags[$i]#-}: expected \"${expected[$i]}\", exiftool read \"${got[$i]-}\""
      failures=$((failures + 1))
    fi
  done
}

write() { # FILE OPTIONS...
  local file=$1; shift
  if ! "$mkpe" "$work/$file" "$@"; then
    echo "FAIL mkpe $file $*"
    failures=$((failures + 1))
  fi
}

write korean.exe --translation 0412:04b0 --fixed 1.0.0.3 \
  --string 041204b0:FileVersion=1.0.0.3 --string 041204b0:ProductVersion=2.1.0.7 \
  --string "041204b0:CompanyName=조르브 주식회사" --string "041204b0:FileDescription=업그레이드 프로그램"
check korean.exe \
  "MachineType=ARM little endian" \
  PEType=PE32 \
  "Subsystem=Windows CE GUI" \
  FileVersionNumber=1.0.0.3 \
  LanguageCode=Korean \
  CharacterSet=Unicode \
  FileVersion=1.0.0.3 \
  ProductVersion=2.1.0.7 \
  "CompanyName=조르브 주식회사" \
  "FileDescription=업그레이드 프로그램"

write amd64.exe --machine amd64 --pe32plus --translation 0409:04b0 --fixed-file 4.0 --fixed-product 4.1.2 \
  --string 040904b0:FileVersion=4.0 --string "040904b0:ProductVersion=4.1 beta" \
  --string 040904b0:InternalName=zorv-test --string "040904b0:LegalCopyright=(c) 2026 한국"
check amd64.exe \
  PEType=PE32+ \
  FileVersionNumber=4.0.0.0 \
  ProductVersionNumber=4.1.2.0 \
  "LanguageCode=English (U.S.)" \
  FileVersion=4.0 \
  "ProductVersion=4.1 beta" \
  InternalName=zorv-test \
  "LegalCopyright=(c) 2026 한국"

# Table key in upper case, an empty value, no fixed part.
write thumb.exe --machine thumb --no-fixed --string 041204B0:FileVersion=3.2.1.0 --string 041204B0:ProductVersion=
check thumb.exe \
  MachineType=Thumb \
  "ProductVersion=" \
  FileVersion=3.2.1.0

write none.exe --no-version
check none.exe \
  FileVersion=-

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "exiftool read every field mkpe wrote"
