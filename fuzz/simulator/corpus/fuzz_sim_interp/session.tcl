halt
mdb 0x20000000 0x41
mwb 0x20000000 0x5a
flash erase_sector 0 0 last
qz32f030 options_write 0 FLASH_OPTR=0x0000BEAA,FLASH_SDKR=0x0000001F,FLASH_WRPR=0x00000003
qz32f030 options_read 0
set a 5; echo "x[set a]${a}\x41" {b $c [d]}
program "/x/[targets].bin" 0x08000000 verify reset
