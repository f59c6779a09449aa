proc dump {from n} { return [mdb $from $n] }
if {[qz32f030.cpu curstate] eq "halted"} { resume } else { halt }
foreach a {0x20000000 0x20000010 0x08000000} { catch {mwb $a 0x5a} r; lappend seen $r }
set words [list "[dump 0x20000000 4]" {[halt]} \[shutdown\] "\u56fa\x41"]
expr {[llength $words] > 2 ? [info exists seen] : 0}
catch {program {/x/a{b}.bin} verify} m; set m
program "/x/\[shutdown\] \x7b.bin" 0x08000000 verify
usage mdb; help flash; flash; qz32f030.cpu mdw 0x20000000 2
set x "[set y "[set z "[mdb 0x20000000 1]"]"]"
