#!/bin/sh
# Renders the manual page as plain text with DOS line ends, for the Windows
# zip. Usage: scripts/man-to-text.sh kivro.1 kivro.txt
set -eu
groff -man -Tascii -P-cbou "$1" | sed 's/$/\r/' >"$2"
