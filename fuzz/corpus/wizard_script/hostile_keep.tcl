for {set i 0} {1} {incr i} {set v$i [string repeat x 1000000]}
