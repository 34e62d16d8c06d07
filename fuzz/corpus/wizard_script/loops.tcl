wizard step { 1 } "-5" "1e-07" "$x {y} \"z\""
wizard choice "a b"
wizard choice 2
after 0 {set y 1}
while 1 {incr n}
