# PATH elements %builtin (where builtins without the regular flag, such as
# let, are found) and %func (a folder of files defining functions).
# Expected by hand: dash has neither.
mkdir -p bin fn
printf '#!/bin/sh\necho external let "$@"\n' >bin/let; chmod +x bin/let
printf 'greet() { echo "hello $1"; }\n' >fn/greet
printf 'echo "sourced, defines nothing"\n' >fn/bad
d=$PWD
PATH=$d/bin:/usr/bin:/bin; let x=1+1; echo "no %builtin: builtin let [$x]"
PATH=$d/bin:%builtin:/usr/bin:/bin; let y=2; echo "external first [${y-unset}]"
PATH=%builtin:$d/bin:/usr/bin:/bin; let z=3; echo "builtin first [$z]"
PATH=$d/bin:%builtin:/usr/bin:/bin; cd /; cd "$d"; echo "cd still a builtin"
PATH=$d/fn%func:/usr/bin:/bin; greet world; type greet
PATH=fn%func:/usr/bin:/bin; bad
echo "not reached"
