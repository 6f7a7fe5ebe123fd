# Reserved words only count in command position: as arguments, variable
# names, loop words and case patterns they are plain words; { and } need
# blanks or separators around them.
f() { printf '<%s>' "$@"; echo; }
f if then else fi do done case esac in { } ! while until for
echo {; echo }; echo {x}
{ echo a;}; { echo b
}
x=1{; f $x
case in in in) echo in-in;; esac
case esac in (esac) echo esac-pat;; esac
case do in do|done) echo do-pat;; esac
for in in in; do echo "for $in"; done
for do in a; do echo "do=$do"; done
for i in do done; do echo $i; done
f !x '!' x!
! { false; }; echo $?
for i in 1 2
do echo $i; done
for i
in a; do echo "i $i"; done
fn2 ( ) { echo spaced; }; fn2
f2() { f2b() { echo inner; }; }; f2; f2b
done=1; f $done
( (echo nested sub) )
f }x x{ '{' "}"
