format %1000000000d 1
binary format x1000000000
