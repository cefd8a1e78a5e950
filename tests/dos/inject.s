; INJECT.COM: a resident test program for the DOS tests, never shipped.
; It hooks INT 21h and fails the N-th call of the file functions (create,
; create new, open, close, read, write, seek, delete, rename, attributes,
; true name, commit, disk reset) with a given DOS error code, as DOS
; itself returns an error: carry set, the code in AX.
; With CODE 255 the N-th call is not failed: Ctrl-Break is pressed during
; it instead (INT 23h), and the call goes on.
; Usage: INJECT N CODE    (N counts from 1; run again to re-arm: the
; resident copy takes the new N and CODE, its count starts again)
; Built with as86 (bin86): as86 -0 -b, less the 256 bytes before 100h.
org 0x100
start:
  jmp near init

old21:   .word 0, 0      ; the handler before this one: offset, segment
count:   .word 0         ; file calls seen since armed
target:  .word 0         ; the call to fail, 0 for none
errcode: .word 0         ; the DOS error code it fails with

handler:
  cmp ax,#0xFEED         ; "are you there": ES:BX the data, AX BEEFh
  jne not_probe
  mov ax,cs
  mov es,ax
  mov bx,#count
  mov ax,#0xBEEF
  iret
not_probe:
  cmp ah,#0x0D
  je file_call
  cmp ah,#0x3C
  jb pass
  cmp ah,#0x43
  jbe file_call
  cmp ah,#0x56
  je file_call
  cmp ah,#0x5B
  je file_call
  cmp ah,#0x60
  je file_call
  cmp ah,#0x68
  je file_call
pass:
  seg cs
  jmpf [old21]
file_call:
  seg cs
  inc word [count]
  push ax
  seg cs
  mov ax,[count]
  seg cs
  cmp ax,[target]
  pop ax
  jne pass
  ; Code 255: Ctrl-Break is pressed during this call (DOS calls INT 23h),
  ; and the call goes on.
  push ax
  seg cs
  mov ax,[errcode]
  cmp ax,#255
  pop ax
  jne fail_call
  int 0x23
  jmp pass
fail_call:
  ; This call fails: carry set in the flags IRET takes back, the code in
  ; AX; a disk reset has no error and is only left undone.
  cmp ah,#0x0D
  je done
  push bp
  mov bp,sp
  or word [bp+6],#1
  pop bp
  seg cs
  mov ax,[errcode]
done:
  iret

; Everything from here goes once the handler is resident.
init:
  mov si,#0x81
  call number
  mov [new_target],ax
  call number
  mov [new_code],ax
  ; A resident copy takes the new numbers.
  mov ax,#0xFEED
  int 0x21
  cmp ax,#0xBEEF
  jne install
  seg es
  mov word [bx],#0
  mov ax,[new_target]
  seg es
  mov [bx+2],ax
  mov ax,[new_code]
  seg es
  mov [bx+4],ax
  mov ax,#0x4C00
  int 0x21
install:
  mov ax,[new_target]
  mov [target],ax
  mov ax,[new_code]
  mov [errcode],ax
  mov ax,#0x3521
  int 0x21
  mov [old21],bx
  mov [old21+2],es
  mov dx,#handler
  mov ax,#0x2521
  int 0x21
  mov dx,#init
  add dx,#15
  mov cl,#4
  shr dx,cl
  mov ax,#0x3100
  int 0x21

; The decimal number at DS:SI after spaces, in AX; SI past it.
number:
  xor ax,ax
skip:
  cmp byte [si],#0x20
  jne digits
  inc si
  jmp skip
digits:
  mov bl,[si]
  cmp bl,#0x30
  jb number_end
  cmp bl,#0x39
  ja number_end
  sub bl,#0x30
  xor bh,bh
  mov cx,#10
  mul cx
  add ax,bx
  inc si
  jmp digits
number_end:
  ret

new_target: .word 0
new_code:   .word 0
