set a {unbalanced
wizard nosuch
exec ls
open x w
