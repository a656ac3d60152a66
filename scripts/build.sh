#!/usr/bin/env bash
# Builds the plug-in and the test host (Release), installs the bundle into ~/.vst3 and renders a
# short demo WAV through the installed bundle with the test host. Installs missing apt packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${QV_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs" --target QVRoom_VST3 qv_testhost

bundle="build/src/QVRoom_artefacts/Release/VST3/QV Room.vst3"
target="$HOME/.vst3/QV Room.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$target"
cp -R "$bundle" "$target"
echo "Installed: $target"

mkdir -p demo
build/tools/testhost/qv_testhost render "$target" --out demo/qv-room-demo.wav --signal clicks --seconds 4 \
    --rate 48000 --block 512 --param room_width_m=9 --param room_depth_m=12 --param decay_s=1.6 --param mix_pct=35
echo "Demo: $PWD/demo/qv-room-demo.wav"
