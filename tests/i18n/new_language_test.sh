#!/bin/sh
# scripts/new-language in a scratch copy of the tree: the catalogue it makes is
# UTF-8 and takes an accented translation, the language lands in LINGUAS, and a
# second run or an odd code is refused without changing anything.
#   sh new_language_test.sh SOURCE_DIR
set -u
SRC=$1
tree=$(mktemp -d "${TMPDIR:-/tmp}/qvx-new-language.XXXXXX") || exit 1
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/scripts" "$tree/po"
cp "$SRC/scripts/new-language" "$tree/scripts/" && cp "$SRC/po/install.pot" "$SRC/po/LINGUAS" "$tree/po/" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$tree/scripts/new-language" pt_BR >"$tree/out" 2>&1 || { cat "$tree/out"; fail "new-language pt_BR failed"; }
po=$tree/po/pt_BR.po
grep -qx '"Content-Type: text/plain; charset=UTF-8\\n"' "$po" || fail "the catalogue is not UTF-8: $(grep charset "$po")"
grep -qx '"Language: pt_BR\\n"' "$po" || fail "the catalogue names no language pt_BR"
[ "$(tail -n 1 "$tree/po/LINGUAS")" = pt_BR ] || fail "pt_BR was not added to LINGUAS"
# Every text translated, one with accents: what the build compiles with --check.
msgen "$po" | sed '0,/^msgstr "[A-Za-z]/s/^msgstr "\([A-Za-z]\)/msgstr "Instalação: \1/' >"$tree/translated.po"
grep -q 'Instalação' "$tree/translated.po" || fail "the test could not place an accented translation"
msgfmt --check --output-file=/dev/null "$tree/translated.po" || fail "msgfmt --check rejects the accented catalogue"

cp "$tree/po/LINGUAS" "$tree/LINGUAS.before"
for code in pt_BR "../x" "pt-BR" ""; do
  if "$tree/scripts/new-language" "$code" >"$tree/out" 2>&1; then fail "new-language '$code' was not refused"; fi
  grep -q "new-language\|usage" "$tree/out" || fail "new-language '$code': no reason given: $(cat "$tree/out")"
done
cmp -s "$tree/LINGUAS.before" "$tree/po/LINGUAS" || fail "a refused run changed LINGUAS"
if [ -e "$tree/x.po" ] || [ -e "$tree/po/pt-BR.po" ]; then fail "a refused run made a catalogue"; fi

[ "$failed" = 0 ] && echo "new_language_test: passed"
exit "$failed"
