#!no_edit,no_copy
proc twice {x} { return [expr {$x * 2}] }
foreach i {1 2 3} { wizard step { 7 1 $i 1 } [twice $i] 0 "" }
puts "done   now"
