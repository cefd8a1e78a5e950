; HOG.COM: a resident test program for the DOS tests, never shipped. It
; stays resident with all the memory DOS gave it but the last FREE
; paragraphs, so that the next program DOS loads finds only that much.
; Built with as86 (bin86): as86 -0 -b, less the 256 bytes before 100h.
FREE = 2560              ; 40 KB: less than KIVRO.COM needs to unpack
org 0x100
  mov dx,[2]             ; the first segment past what DOS gave it
  mov ax,cs
  sub dx,ax
  sub dx,#FREE
  mov ax,#0x3100         ; stay resident with DX paragraphs, exit code 0
  int 0x21
