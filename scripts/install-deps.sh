#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# it asks apt only for what is missing.
set -euo pipefail

packages=(
  cmake g++ make ccache pkg-config locales python3
  libgtest-dev libgmock-dev libbenchmark-dev
  tcl8.6-dev tcl8.6
  clang libclang-rt-14-dev lld ninja-build
  unixodbc unixodbc-dev libsqliteodbc sqlite3
  postgresql odbc-postgresql
  libjpeg62-turbo-dev libjpeg-turbo-progs libgdcm-dev libgdcm-tools
  libxerces-c-dev libxml2-utils
  dcmtk orthanc dicom3tools
  libdcmtk-dev python3-pydicom python3-gdcm
  libpng-dev netpbm
  libswscale-dev libcairo2-dev
  libpixman-1-dev
  libopencv-imgproc-dev
  libfreetype-dev fonts-liberation2 fonts-dejavu-core python3-fonttools
  python3-pil python3-numpy
  binutils gdb
  libx11-dev libxext-dev libxrender-dev xvfb libxtst-dev libxdamage-dev xdotool
  libcurl4-openssl-dev python3-pyftpdlib curl
  libxml2-dev libxslt1-dev xsltproc liblitehtml-dev libgumbo-dev
  ffmpeg xclip
  poppler-utils qpdf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
