# Marker bytes in case patterns and subjects.
x='āĂăĄ'
case $x in āĂăĄ) echo exact;; esac
case $x in ā*) echo prefix;; esac
case $x in *Ą) echo suffix;; esac
case $x in *ĂăĄ) echo longer;; esac
case $x in "āĂ"*) echo quoted;; esac
p='ā*'
case $x in $p) echo variable;; esac
case $x in Ċ*) echo no;; *) echo other;; esac
case Ĉ in ?Ĉ|Ĉ) echo alternative;; esac
