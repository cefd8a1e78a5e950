; The first bytes of KIVRO.COM: it is kept packed, so that it takes less
; room on the handheld's drives, and this unpacks it in memory before it
; starts. The program as bcc built it (its image) is rebuilt at 100h,
; where DOS would have loaded it, and started there with the registers
; DOS gives a .COM (ES the program segment prefix, SP as it was).
; scripts/pack-com.cc packs the image, fills in the three words below and
; makes the file's length even (the move below goes by words).
; The packed bytes are a list of runs:
;   00h-7Fh:  1 to 128 bytes follow, taken as they are
;   80h-FFh:  3 to 130 bytes (the low 7 bits, plus 3) copied from a word
;             of distance back in what is unpacked so far, the copy made
;             a byte at a time so that it may overlap what it makes;
;             a distance of 0 ends the list.
; Built with as86 (bin86): as86 -0 -b, less the 256 bytes before 100h.
org 0x100
  jmp start
packed:  .word 0         ; how many packed bytes follow the unpacker
image:   .word 0         ; how many bytes the program has unpacked
needs:   .word 0         ; the paragraphs its run needs, from the PSP up

; First the memory the run needs (the image, the data and buffers above
; it and the deepest stack: scripts/build-dos.sh adds them up) against
; the memory DOS gave: without it the program's data or stack would run
; past the end of that memory. Then the unpacker and the packed bytes
; move above where the image will end (and below the stack), the
; unpacker runs there and unpacks from 100h up: what it writes never
; reaches what it reads. The top is the stack's, or the end of the memory
; DOS gave the program where that comes first (some DOS set SP to FFFEh
; whatever they gave).
start:
  cld
  mov di,sp
  mov ax,[2]             ; the first segment past the program's memory
  mov bx,cs
  sub ax,bx
  cmp ax,[needs]
  jb no_room
  cmp ax,#0x1000
  jae top_found          ; 64 KB or more
  mov cl,#4
  shl ax,cl
  cmp ax,di
  jae top_found
  mov di,ax
top_found:
  mov cx,[packed]
  add cx,#bytes-unpack   ; the unpacker and its bytes: an even count
  sub di,#0x40           ; the stack's room
  jb no_room
  sub di,cx
  jb no_room
  mov ax,[image]
  add ax,#0x100+0x40
  jc no_room
  cmp di,ax
  jb no_room
  mov bx,di              ; the unpacker's new place
  mov si,#unpack-2
  add si,cx
  add di,cx
  dec di
  dec di
  shr cx,1
  std                    ; from the last word down: the two places may meet
  rep
  movsw
  cld
  lea si,bytes-unpack[bx]
  mov di,#0x100
  jmp bx
no_room:
  mov dx,#no_room_text
  mov ah,#9
  int 0x21
  mov ax,#0x4C08         ; 8: DOS's code for not enough memory
  int 0x21
no_room_text:
  .ascii "kivro: not enough memory"
  .byte 13, 10, 0x24

; Runs from wherever it was moved to: only relative jumps. CX is 0 at
; each run's start (after the move, and after every copy).
  .even
unpack:
  lodsb
  mov cl,al
  test al,al
  js copy
  inc cx
  rep
  movsb
  jmp unpack
copy:
  and cl,#0x7F
  add cx,#3
  lodsw
  test ax,ax
  jz done
  mov dx,si
  mov si,di
  sub si,ax
  rep
  movsb
  mov si,dx
  jmp unpack
done:
  mov ax,#0x100
  jmp ax
bytes:
