# test: file operators (-nt -ot -ef, types, modes), integers, strings,
# ! -a -o and parentheses, the one- two- three- and four-argument forms.
t() { "$@"; echo "$? : $*"; }
touch -d 2020-01-01 old; touch -d 2021-01-01 new; ln -s new sl; ln new hard
mkfifo fifo; mkdir dir; : >empty; echo x >full; chmod 755 full
t test new -nt old; t test old -nt new; t test old -ot new
t test new -nt missing; t test missing -ot new; t test missing -nt new
t test new -ef hard; t test new -ef sl; t test new -ef old; t test missing -ef new
t test -e new; t test -f dir; t test -d dir; t test -h sl; t test -L new
t test -p fifo; t test -c /dev/null; t test -b /dev/null; t test -S /dev/null
t test -s empty; t test -s full; t test -x full; t test -x empty
t test -u full; t test -g full; t test -k full; t test -k /tmp
t test -t 0; t test -t 99
t test a '<' b; t test b '>' a; t test a != a
t test 1 -eq 01; t test ' 5 ' -eq 5; t test 5 -ge 5; t test 5 -gt 5; t test -1 -lt 0
t test 9223372036854775807 -gt 9223372036854775806
t test ! a = a; t test ! ! x; t test !; t test '(' x ')'; t test '(' '' ')'
t test x -a ''; t test x -o ''; t test '' -o '' -a x; t test ! '' -a x
t test '(' a = a ')' -a '(' b = c ')'
t test -n; t test ! -n; t test -z; t test =; t test -f = -f; t test -e
t [ a = a ]
