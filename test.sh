#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/deps.sh
BUILD=build-asan
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVARAN_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
# The game must also build warning-free as released, with link-time
# optimisation, where the last inlining (and the warnings it brings) happens
# at the game's link: the game alone, warnings as errors.
cmake -S . -B build-werror -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DKELVARAN_WERROR=ON >/dev/null
cmake --build build-werror -j"$(nproc)" --target kelvaran
# The leak checker's tracer misreads the dynamic TLS blocks that glibc 2.36
# hands the GL driver's libraries and crashes before it reports: it keeps no
# record of them, and scans the static TLS and stacks as before.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$PWD/test/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ALSOFT_DRIVERS=null SDL_AUDIODRIVER=dummy
export MESA_GL_VERSION_OVERRIDE=3.1FC MESA_GLSL_VERSION_OVERRIDE=140
# One rasterising thread per GL context: the tests run side by side, and a
# full set of threads per test costs more processor time than it saves.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
run=(ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" "$@")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x720x24" "${run[@]}"
else
  "${run[@]}"
fi
