#!/usr/bin/env bash
# Runs every benchmark program of a built tree and writes bench/README.md from their output.
# Each program's description is the comment block at the top of its source file.
#   bench/report.sh BUILD_BENCH_FOLDER
set -euo pipefail

built="${1:?usage: bench/report.sh BUILD_BENCH_FOLDER}"
here="$(cd "$(dirname "$0")" && pwd)"
report="$here/README.md"
draft="$(mktemp)"
trap 'rm -f "$draft"' EXIT

{
    echo "# Benchmarks"
    echo
    echo "Written by \`make bench\`, which builds a Release tree without the tests (\`build/bench\`),"
    echo "runs every program below and rewrites this file with what they print. Each program can also"
    echo "be run on its own from \`build/bench/bench/\`."
    echo
    echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"
    echo "$(free -g | awk '/^Mem:/ {print $2}') GiB; $(date -u '+%Y-%m-%d %H:%M UTC'). Release build, GCC $(gcc -dumpversion)."
    echo "The machine may be shared with other work while the figures are taken: compare ranges, not digits."
    echo
    echo "Targets:"
    echo
    echo "- analysis and audio callback each at most 1 % of the audio time they stand for (engine_bench);"
    echo "- archive save and load at 10,000 rows within 2× of \`xmllint --noout\` on the same file (results_bench);"
    echo "- launch to window at most 100 ms, idle memory at most 40 MB with an empty archive; click to row"
    echo "  within 25 ms of its floor (the signal, 0.5 s + 200 samples, and one period for its last block)"
    echo "  with an empty archive, within 40 ms of it with 10,000 rows; launch to device open within"
    echo "  300 ms with 10,000 rows (app_bench)."

    for source in "$here"/*.cpp; do
        name="$(basename "$source" .cpp)"
        program="$built/$name"
        [ -x "$program" ] || continue

        echo
        echo "## $name"
        echo
        # The description: the leading // comment block of the source.
        awk '/^\/\//{sub(/^\/\/ ?/, ""); print; next} {exit}' "$source"
        echo
        echo '```'
        "$program" 2>/dev/null | grep -v '^JUCE v' || echo "($name failed with status $?)"
        echo '```'
    done
} > "$draft"

cp "$draft" "$report"
echo "bench/README.md rewritten"
