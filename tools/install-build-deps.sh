#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build dependencies of parcelon that this Debian (or Ubuntu) machine lacks: cmake, make,
# g++ and libgtest-dev (GoogleTest, for the tests), and for unparcelon's reading of scans pkg-config,
# tesseract, leptonica and poppler-cpp with tesseract's English data (the tests read page images),
# and for unparcelon --print cairo and the print form's font (fonts-urw-base35).
# Installs nothing when all are there, and uses sudo only when not run as root. clang, needed by the
# fuzz targets only, is not installed here.
set -eu

missing=""
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v make >/dev/null 2>&1 || missing="$missing make"
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
command -v pkg-config >/dev/null 2>&1 || missing="$missing pkg-config"
for package in libtesseract-dev libleptonica-dev libpoppler-cpp-dev tesseract-ocr-eng libcairo2-dev fonts-urw-base35 poppler-utils; do
    dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $package"
done

if [ -z "$missing" ]; then
    echo "install-build-deps: cmake, make, g++, libgtest-dev, the OCR libraries and cairo are installed"
    exit 0
fi
if ! command -v apt-get >/dev/null 2>&1; then
    echo "install-build-deps: no apt-get here; install these yourself:$missing" >&2
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-build-deps: run as root, or install sudo, to install:$missing" >&2
    exit 1
fi
echo "install-build-deps: installing$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# $missing is a list of package names, split on purpose.
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
