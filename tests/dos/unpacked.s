; A test image for KIVRO.COM's unpacker (tests/dos/unpacker.sh), never
; shipped: it prints a checksum of its first SIZE bytes from 100h on (the
; code, then the bytes the test appends), in four hex digits, so that the
; test can tell whether the unpacker rebuilt every one of them.
; Checksum: for each byte, the sum turned left by one bit, plus the byte.
; Built with as86 (bin86): as86 -0 -b, less the 256 bytes before 100h.
SIZE = 2048
org 0x100
  cld
  mov si,#0x100
  xor bx,bx
  xor ax,ax
sum:
  lodsb
  rol bx,#1
  add bx,ax
  cmp si,#0x100+SIZE
  jb sum
  mov cx,#4
digit:
  push cx
  mov cl,#4
  rol bx,cl
  pop cx
  mov dl,bl
  and dl,#0x0F
  add dl,#0x30
  cmp dl,#0x3A
  jb put
  add dl,#7
put:
  mov ah,#2
  int 0x21
  loop digit
  mov ax,#0x4C00
  int 0x21
