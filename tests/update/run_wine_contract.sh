#!/bin/sh
# Runs the Windows signature check's contract test under wine against the
# fixtures that the Linux tests make (and use) as well.
#   run_wine_contract.sh TEST_UPDATE WINE CONTRACT_EXE WINEPREFIX
set -eu
test_update=$1 wine=$2 exe=$3
export WINEPREFIX=$4 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$test_update" --gtest_filter=Sigcheck.AnswersForTheFixtureInstallers >/dev/null
material="${TMPDIR:-/tmp}/lr-update-fixtures-$(id -u)"
"$wine" "$exe" "Z:$material" "Z:$material/pki/ca.pem"
