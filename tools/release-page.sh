#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the browser page as a release's file: builds web/ on its own with Debian's emscripten into
# a scratch folder and writes parcelon-VERSION.html and its SHA-256 sum into the folder given
# (default: the current one), ready to attach to the release. VERSION is the project's, from
# CMakeLists.txt. Needs emscripten, node-acorn and xz-utils (sudo apt-get install emscripten
# node-acorn xz-utils).
#   tools/release-page.sh [OUTPUT_FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
output="$(mkdir -p "${1:-.}" && cd "${1:-.}" && pwd)"
version="$(sed -n 's/^project(parcelon VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "release-page: no version found in $root/CMakeLists.txt"; exit 1; }
command -v emcmake >/dev/null || { echo "release-page: emcmake not found: sudo apt-get install emscripten node-acorn xz-utils"; exit 1; }

# Debian's emscripten runs its optimizer under node with Debian's acorn module.
export NODE_PATH=/usr/share/nodejs
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
emcmake cmake -S "$root/web" -B "$scratch" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch" --target parcelon_page --parallel "$(nproc)"

page="parcelon-$version.html"
cp "$scratch/parcelon.html" "$output/$page"
(cd "$output" && sha256sum "$page" > "$page.sha256")
echo "release-page: $output/$page ($(stat -c %s "$output/$page") bytes) and $page.sha256"
