put_info version "4.1";
wizard step { 10 3 2 } "7" "2.5" "a\ b\ \[c\]";
wizard choice "series";
