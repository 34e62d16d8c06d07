catch {lrepeat 30000000 a b c d}
string repeat x 2000000000
