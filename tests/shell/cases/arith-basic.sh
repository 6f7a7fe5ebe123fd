# Arithmetic: precedence, bases, unary operators, comparisons, the
# conditional operator, assignments, increments and variables.
echo $((1+2*3)) $(((1+2)*3)) $((7/2)) $((-7/2)) $((7%3)) $((-7%3))
echo $((010)) $((0x1f)) $((0X10)) $((1<<10)) $((-16>>2))
echo $((-3)) $((+3)) $((!0)) $((!5)) $((~0)) $((- -1))
echo $((1<2)) $((2<1)) $((2>=2)) $((3!=3)) $((4==4)) $((1&&0)) $((0||3))
echo $((5&3)) $((5|3)) $((5^3))
echo $((1?2:3)) $((0?2:3)) $((0?1:0?5:6))
x=3
echo $((x+1)) $((x*=2)) $x $((x-=1)) $((x+=10)) $x
echo $(( 1 + 2 )) $(( x = 4 )) $x
unset n
echo $((n+1)) $((n))
e=
echo $((e+1))
