#!/bin/sh
# Checks that every link between the README and the pages of docs/ leads
# somewhere: the file it names exists, and so does the heading its #part
# names (as the heading's anchor is made: lower case, spaces as hyphens,
# other punctuation dropped). Links to the web are not followed. Says each
# link that leads nowhere.
# Usage: doc_links.sh SOURCE-DIR
set -eu
cd "$1"
fail=0
anchors() { # the anchors of a Markdown file's headings, one a line
  grep -E '^#+ ' "$1" | sed -E 's/^#+ +//' | tr 'A-Z' 'a-z' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}
for page in README.md docs/*.md; do
  dir=$(dirname "$page")
  # The target of each [text](target), which stands on one line.
  for target in $(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//'); do
    case "$target" in
      http://* | https://* | mailto:*) continue ;;
    esac
    file=${target%%#*}
    part=""
    case "$target" in *'#'*) part=${target#*#} ;; esac
    if [ -z "$file" ]; then file=$page; else file=$dir/$file; fi
    if [ ! -e "$file" ]; then
      echo "$page: ($target): no file $file" >&2
      fail=1
    elif [ -n "$part" ] && ! anchors "$file" | grep -qxF "$part"; then
      echo "$page: ($target): no heading #$part in $file" >&2
      fail=1
    fi
  done
done
[ $fail = 0 ] || exit 1
echo "every link of README.md and docs/ leads somewhere"
