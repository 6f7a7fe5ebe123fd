# Arithmetic corners: empty expressions, ** (right associative, binds
# looser than unary minus), the error messages, no short-circuit, 64-bit
# wrap-around, INT_MIN / -1, compound assignments (there is no **=),
# 1--1 and 1 ++ 2, variables holding names, nested expansions, let.
# Expected by hand: dash rejects $(( )) and has other messages.
echo $(( )) $((  0 )) $((2**3**2)) $((2**0)) $((0**0)) $((-2**2))
(echo $((1/0))) 2>&1; (echo $((5%0))) 2>&1; (echo $((2**-1))) 2>&1
(echo $((1?2))) 2>&1; (echo $((1:2))) 2>&1; (echo $((08))) 2>&1
(echo $((1 2))) 2>&1; (echo $((1+))) 2>&1; (echo $((3=4))) 2>&1
(echo $(((1)))) 2>&1; (echo $((1)+1))) 2>&1; (a=a; echo $((a))) 2>&1
(x=3; echo $((x**=2))) 2>&1
x=5; echo $((x++ + ++x)) $x
unset y z w
echo $((0 && (y=1))) $y $((1 || (z=2))) $z $((1 ? 5 : (w=3))) $w
echo $((0x7fffffffffffffff + 1)) $((-9223372036854775807 - 1))
echo $(( (-9223372036854775807-1) / -1 )) $(( 7 % -1 )) $((99999999999999999999))
echo $((1<<63)) $((-1>>1)) $((-16>>2))
a=3; echo $((a<<=2)) $((a>>=1)) $((a&=3)) $((a|=8)) $((a^=1)) $((a*=3)) $((a/=2)) $((a%=5)) $a
echo $((1,2,3)) $(( (1,2) )) $((!1+1)) $((~1*2)) $((-~1)) $((1<2==1)) $((1&3==3))
b=' 12 '; c=0x10; d=010; echo $((b+1)) $((c+d))
echo $(( 1 +
2 ))
echo $((1-1)) $((1- -1)) $((1--1)) $((- - -1)) $(( 1 ++ 2 ))
e=x; x=y; y=4; echo $((e*2))
(f='1+'; echo $((f 2))) 2>&1
echo $(($(echo 3)+1)) $((`echo 4`*2)) $(( ${u:-6} + 1 ))
echo $((10 > 9 ? 10 : 9)) $((0 ? 1 : 0 ? 2 : 3)) $((1 ? 0 ? 7 : 8 : 9))
v=5; echo $((v==5)) $(($v==5)) $((v=v+1)) $v
let 0; echo "let 0: $?"; let 1+1 'q=5'; echo "let: $? $q"
(let) 2>&1; echo "let alone: $?"
echo $((x=2, x*x)) $x
