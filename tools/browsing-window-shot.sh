#!/bin/sh
# Saves the browsing window showing a local page (text, a block, a picture)
# as docs/images/browsing-window.png: the browsing window's end-to-end test,
# which drives the real program on its own virtual display, saves its shot.
# Run from the source root after building program_BrowsingWindowX11 in
# build/test (or give another build folder).
set -e
build=${1:-build/test}
root=$(pwd)
cd "$build"
VELUNOR_BROWSING_SHOT="$root/docs/images/browsing-window.png" \
  tests/program/program_BrowsingWindowX11 --gtest_filter='BrowsingWindow.ATypedAddressShowsThePageFillingItsArea'
