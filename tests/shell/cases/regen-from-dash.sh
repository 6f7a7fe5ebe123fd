#!/bin/sh
# Rewrites the expected results of the cases listed at the end from what
# dash does with them, for behaviour where dash and our shell agree. Every
# other case has hand-written expectations (its .sh says why) and is left
# alone. Run it from anywhere: sh tests/shell/cases/regen-from-dash.sh [NAME...]
#
# Each case runs as "dash NAME.sh" in a fresh folder with the environment
# the test gives our shell (LC_ALL=C, TZ=UTC, HOME, PATH=/usr/bin:/bin) and
# standard input from NAME.in or /dev/null. NAME.out is always written;
# NAME.err only when standard error is not empty and NAME.status only when
# the status is not 0 (a missing file means empty / 0).
#
# Modes after the name:
#   all   stdout, stderr and status as dash gives them (the default);
#   line  the same, with dash's "NAME.sh: N: " message prefix turned into
#         ours, "NAME.sh: line N: " (used only where the rest of the
#         message is the same).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
command -v dash >/dev/null || { echo "regen-from-dash.sh: dash is not installed" >&2; exit 1; }

regen() {
  name=$1 mode=$2
  [ -f "$here/$name.sh" ] || { echo "regen-from-dash.sh: no case $name" >&2; return 1; }
  dir=$(mktemp -d)
  cp "$here/$name.sh" "$dir/"
  input=/dev/null
  [ -f "$here/$name.in" ] && input=$here/$name.in
  status=0
  (cd "$dir" && env -i LC_ALL=C TZ=UTC HOME="$dir" PATH=/usr/bin:/bin \
    dash "$name.sh" <"$input" >"$dir/.out" 2>"$dir/.err") || status=$?
  if [ "$mode" = line ]; then
    sed "s/^\\($name\\.sh\\): \\([0-9][0-9]*\\): /\\1: line \\2: /" "$dir/.err" >"$dir/.err2"
    mv "$dir/.err2" "$dir/.err"
  fi
  cp "$dir/.out" "$here/$name.out"
  if [ -s "$dir/.err" ]; then cp "$dir/.err" "$here/$name.err"; else rm -f "$here/$name.err"; fi
  if [ "$status" != 0 ]; then echo "$status" >"$here/$name.status"; else rm -f "$here/$name.status"; fi
  rm -rf "$dir"
  echo "$name: status $status"
}

only=" $* "
while read -r name mode; do
  case $name in '' | '#'*) continue ;; esac
  [ "$only" = "  " ] || case $only in *" $name "*) ;; *) continue ;; esac
  regen "$name" "${mode:-all}"
done <<'EOF'
alias-contexts
alias-errors
alias-rules line
alias-trailing-blank
arith-basic
arith-long
arith-variable-names
bad-input-recursion
builtin-not-found line
builtin-temp-assign
case-expansions
case-patterns
case-quoting
cd-cdpath
cd-logical
cd-options
cmdsub-backquote
cmdsub-children-exit
cmdsub-nested-case
cmdsub-nul-bytes
cmdsub-quoting
cmdsub-results
cmdsub-status
errexit-and-last
errexit-function
errexit-subshell
errexit-table
errexit-tested
eval-command-name
eval-compound-contexts
eval-expansion-order
eval-long-chains
eval-order
export-readonly-p
getopts-clusters
getopts-errors
getopts-silent
glob-forms
glob-from-expansions
glob-paths
grammar-comments
grammar-keywords
grammar-line-joining
grammar-newlines
grammar-quoted-keywords
heredoc-contexts
heredoc-continued-lines
heredoc-dash-delimiters
heredoc-delimiters
heredoc-expand
heredoc-forms
heredoc-function
heredoc-in-cmdsub
heredoc-large
heredoc-loop
heredoc-nested-pending
heredoc-quoted-delim
heredoc-several
heredoc-strip-tabs
loops-break-continue
loops-status
nounset line
param-assign-special line
param-default-forms
param-error-form line
param-error-null line
param-large-values
param-length
param-length-special
param-nested-dquote
param-nested-quotes
param-trim
param-trim-patterns
params-at-star
params-at-star-forms
params-at-zero
params-special
params-status
pipeline-programs
printf-formats
quote-basics
read-basic
read-ifs-fields
redir-dup-order
redir-exec-save-restore line
redir-open-modes
redir-save-restore-forms line
set-flags
split-command-output
split-corners
split-declaration-args
split-ifs-empty-unset
split-ifs-nonwhite
split-ifs-white
split-only-expansions
subshell-isolation
test-file-ops
tilde-assignments
tilde-forms
trap-exit-error line
trap-exit-explicit
trap-exit-keeps-status
trap-hard-ignored
trap-listing
trap-signal
trap-wait
umask-forms
umask-symbolic
utf8-case
utf8-command-output
utf8-env-eval
utf8-files
utf8-heredoc
utf8-long
utf8-raw-bytes
utf8-read
utf8-trim
utf8-values
wait-status
EOF
