#!/usr/bin/env bash
# The README's two pictures, docs/main-screen.png and docs/ng-alarm.png: the
# demo in English at 1024 x 600 (tools/demo/shots.sh, cases main and alarm),
# reduced to a small palette so they stay small in the repository.
# Usage: tools/demo/readme-shots.sh   (after a build; needs xvfb, xdotool,
# imagemagick)
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tools/demo/shots.sh "$work" 1024x600 1 main
tools/demo/shots.sh "$work" 1024x600 1 alarm
mkdir -p docs
convert "$work/main_1024x600_lang1.png" -dither None -colors 64 PNG8:docs/main-screen.png
convert "$work/alarm_1024x600_lang1.png" -dither None -colors 64 PNG8:docs/ng-alarm.png
ls -l docs/main-screen.png docs/ng-alarm.png
