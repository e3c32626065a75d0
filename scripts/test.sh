#!/usr/bin/env bash
# Installs what is missing, builds Boothmark with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS="${BOOTHMARK_JOBS:-$(nproc)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBOOTHMARK_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure --timeout 600 -j "$JOBS" "$@"
