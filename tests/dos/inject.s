; INJECT.COM: a resident test program for the DOS tests, never shipped.
; It hooks INT 21h and fails the N-th call of the file functions (create,
; create new, open, close, read, write, seek, delete, rename, attributes,
; true name, commit, disk reset) with a given DOS error code, as DOS
; itself returns an error: carry set, the code in AX.
; With CODE 255 the N-th call is not failed: Ctrl-Break is pressed during
; it instead (INT 23h), and the call goes on.
; With CODE 254 N counts only the writes of one byte or more, and the N-th
; writes half of what it is asked (none of one byte) and says so, as DOS
; does when the disk is full.
; With CODE 252 (the drive not ready) or 251 (the disk write protected)
; the N-th call meets a critical error, as DOS meets one on the disk: it
; asks the program's critical-error handler (INT 24h) what to do, with AH
; what the call was doing (bit 0 a write; Fail, Retry and Ignore allowed),
; AL the drive, DI the error (2 or 0) and BP:SI a device header. On Fail
; the call fails with error 83 (fail on INT 24h), and the extended error
; (function 59h, which this program then answers) tells the error met: 21
; or 19. On Retry the call is made, the drive ready by then; on Ignore it
; returns as done, carry clear and AX 0; on Abort the program ends with
; status 0, as DOS ends it.
; Every file call is recorded: its registers in and out and the names it
; takes; the bytes of every write to a handle above 4 (the program's own
; files, not the console) too. With CODE 253 nothing is armed: the record
; of the calls since the last arming is written to the file named after
; the numbers, and the record stops until the next arming.
; Usage: INJECT N CODE [FILE]  (N counts from 1; run again to re-arm: the
; resident copy takes the new N and CODE, its count starts again)
; The record, as little-endian words: the number of calls that found no
; room, then per call AX, BX, CX, DX in, AX, DX and the flags out, the
; first and second name (ASCIIZ, empty when the call takes none), and for
; a write to a file, the bytes written (as many as AX out says).
; Built with as86 (bin86): as86 -0 -b, less the 256 bytes before 100h.
org 0x100
start:
  jmp near init

old21:   .word 0, 0      ; the handler before this one: offset, segment
count:   .word 0         ; file calls seen since armed
target:  .word 0         ; the call to fail, 0 for none
errcode: .word 0         ; the DOS error code it fails with
logend:  .word logbuf    ; where the next record goes
in_ax:   .word 0         ; the call's registers as the program gave them
in_bx:   .word 0
in_cx:   .word 0
in_dx:   .word 0
in_si:   .word 0
in_di:   .word 0
in_ds:   .word 0
in_es:   .word 0
out_ax:  .word 0         ; and as DOS gave them back
out_dx:  .word 0
out_fl:  .word 0
act:     .byte 0         ; 0 the call as asked, 1 failed, 2 a short write,
                         ; 3 ignored after a critical error
failcode: .word 0        ; the DOS error code a failed call returns
extcode: .word 0         ; the extended error of the last critical error,
                         ; 0 once a later file call has gone to DOS
device:  .word 0xFFFF, 0xFFFF, 0x0000  ; the header of a block device, as
                         ; BP:SI shows one to INT 24h: next, attributes

LOGSIZE = 56000
ROOM = 400               ; a record without its bytes takes at most this

handler:
  cmp ax,#0xFEED         ; "are you there": ES:BX the data, AX BEEFh
  jne not_probe
  mov ax,cs
  mov es,ax
  mov bx,#count
  mov ax,#0xBEEF
  iret
not_probe:
  cmp ah,#0x59
  jne not_extended
  seg cs
  cmp word [extcode],#0
  jne extended
not_extended:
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

; The extended error after a critical error: AX the error met, BH its
; class (media), BL the action (retry once the user has seen to it), CH
; the locus (a block device). DOS documents CL, DX, SI, DI, DS and ES as
; lost across the call: so are they here.
extended:
  seg cs
  mov ax,[extcode]
  mov bx,#0x0B07
  mov cx,#0x02FF
  mov dx,#0xFFFF
  mov si,dx
  mov di,dx
  mov ds,dx
  mov es,dx
  iret

file_call:
  seg cs
  mov [in_ax],ax
  seg cs
  mov [in_bx],bx
  seg cs
  mov [in_cx],cx
  seg cs
  mov [in_dx],dx
  seg cs
  mov [in_si],si
  seg cs
  mov [in_di],di
  seg cs
  mov [in_ds],ds
  seg cs
  mov [in_es],es
  seg cs
  mov byte [act],#0
  seg cs
  mov word [extcode],#0
  seg cs
  push word [errcode]
  seg cs
  pop word [failcode]
  seg cs
  cmp word [errcode],#254
  jne count_it
  ; A short write: only writes of a byte or more count.
  cmp ah,#0x40
  jne counted
  jcxz counted
count_it:
  seg cs
  inc word [count]
  push ax
  seg cs
  mov ax,[count]
  seg cs
  cmp ax,[target]
  pop ax
  jne counted
  seg cs
  cmp word [errcode],#254
  je to_short
  seg cs
  cmp word [errcode],#251
  je to_critical
  seg cs
  cmp word [errcode],#252
  je to_critical
  ; Code 255: Ctrl-Break is pressed during this call (DOS calls INT 23h),
  ; and the call goes on.
  seg cs
  cmp word [errcode],#255
  jne to_fail
  int 0x23
  seg cs
  mov ax,[in_ax]
  jmp counted
to_short:
  seg cs
  mov byte [act],#2
  jmp counted
to_critical:
  call critical
  jmp counted
to_fail:
  seg cs
  mov byte [act],#1
counted:
  seg cs
  cmp byte [act],#1
  je fail_call
  seg cs
  cmp byte [act],#3
  jne not_ignored
  ; Ignored: DOS returns as though the call was done.
  seg cs
  mov word [out_ax],#0
  seg cs
  mov word [out_fl],#0
  seg cs
  mov [out_dx],dx
  jmp near record
not_ignored:
  seg cs
  cmp byte [act],#2
  jne do_call
  shr cx,#1
  jnz do_call
  ; One byte asked, none written: DOS is not asked (a write of no bytes
  ; would cut the file).
  seg cs
  mov word [out_ax],#0
  seg cs
  mov word [out_fl],#0
  seg cs
  mov [out_dx],dx
  seg cs
  mov cx,[in_cx]
  jmp near record
do_call:
  pushf
  seg cs
  callf [old21]
  seg cs
  mov [out_ax],ax
  seg cs
  mov [out_dx],dx
  pushf
  seg cs
  pop word [out_fl]
  ; A disk reset says nothing: its carry is whatever came in.
  seg cs
  cmp byte [in_ax+1],#0x0D
  jne reset_said
  seg cs
  and word [out_fl],#0xFFFE
reset_said:
  seg cs
  cmp byte [act],#2
  jne record
  seg cs
  mov cx,[in_cx]         ; the program's count back
  jmp near record
fail_call:
  ; This call fails: carry set, the code in AX (a disk reset, which has
  ; no error, is left undone and so recorded).
  seg cs
  mov [out_dx],dx
  seg cs
  mov word [out_fl],#1
  seg cs
  mov ax,[failcode]
  seg cs
  mov [out_ax],ax

record:
  push ax
  push bx
  push cx
  push dx
  push si
  push di
  push ds
  push es
  seg cs
  cmp word [errcode],#253
  jne recording
  jmp near recorded
recording:
  mov ax,cs
  mov es,ax
  seg cs
  mov di,[logend]
  cmp di,#logbuf+LOGSIZE-ROOM
  jb room
  seg cs
  inc word [lost]
  jmp near recorded
room:
  cld
  seg cs
  mov ax,[in_ax]
  stosw
  seg cs
  mov ax,[in_bx]
  stosw
  seg cs
  mov ax,[in_cx]
  stosw
  seg cs
  mov ax,[in_dx]
  stosw
  seg cs
  mov ax,[out_ax]
  stosw
  seg cs
  mov ax,[out_dx]
  stosw
  seg cs
  mov ax,[out_fl]
  stosw
  ; The names: DS:DX for most, DS:SI for the true name, ES:DI second
  ; for a rename.
  seg cs
  mov ax,[in_ax]
  seg cs
  mov ds,[in_ds]
  seg cs
  mov si,[in_dx]
  cmp ah,#0x3C
  je one_name
  cmp ah,#0x3D
  je one_name
  cmp ah,#0x41
  je one_name
  cmp ah,#0x43
  je one_name
  cmp ah,#0x5B
  je one_name
  cmp ah,#0x56
  je two_names
  cmp ah,#0x60
  jne no_name
  seg cs
  mov si,[in_si]
one_name:
  call copy_name
  jmp second_none
two_names:
  call copy_name
  seg cs
  mov ds,[in_es]
  seg cs
  mov si,[in_di]
  call copy_name
  jmp names_done
no_name:
  xor al,al
  stosb
second_none:
  xor al,al
  stosb
names_done:
  ; A write to a file: its bytes, as many as were written.
  seg cs
  mov ax,[in_ax]
  cmp ah,#0x40
  jne record_end
  seg cs
  cmp word [in_bx],#4
  jbe record_end
  seg cs
  test word [out_fl],#1
  jnz record_end
  seg cs
  mov cx,[out_ax]
  mov ax,#logbuf+LOGSIZE
  sub ax,di
  cmp cx,ax
  jbe bytes_fit
  ; No room for the bytes: the call is left out, and counted.
  seg cs
  inc word [lost]
  jmp near recorded
bytes_fit:
  seg cs
  mov ds,[in_ds]
  seg cs
  mov si,[in_dx]
  rep
  movsb
record_end:
  seg cs
  mov [logend],di
recorded:
  pop es
  pop ds
  pop di
  pop si
  pop dx
  pop cx
  pop bx
  pop ax
  ; The caller's flags take the carry as it came out.
  push bp
  mov bp,sp
  and word [bp+6],#0xFFFE
  seg cs
  mov ax,[out_fl]
  and ax,#1
  or [bp+6],ax
  pop bp
  seg cs
  mov ax,[out_ax]
  iret

; A critical error met by this call, the program's registers in place:
; its handler (INT 24h) asked, its answer taken as DOS takes it (act 1 and
; error 83 on Fail, 0 on Retry, 3 on Ignore; Abort ends the program).
critical:
  push ax
  push bx
  push cx
  push dx
  push si
  push di
  push bp
  push ds
  push es
  ; AL the drive: the one the name begins with, else the current one.
  mov ah,#0x19
  pushf
  seg cs
  callf [old21]
  seg cs
  mov bl,[in_ax+1]
  cmp bl,#0x3C
  je name_at_dx
  cmp bl,#0x3D
  je name_at_dx
  cmp bl,#0x41
  je name_at_dx
  cmp bl,#0x43
  je name_at_dx
  cmp bl,#0x56
  je name_at_dx
  cmp bl,#0x5B
  jne drive_found
name_at_dx:
  seg cs
  mov si,[in_dx]
  cmp byte [si+1],#0x3A  ; DS the program's still
  jne drive_found
  mov al,[si]
  or al,#0x20
  sub al,#0x61
drive_found:
  ; AH: a disk error in the data area, Fail, Retry and Ignore allowed;
  ; bit 0 when the call changes the disk.
  mov ah,#0x3E
  cmp bl,#0x3D
  je reading
  cmp bl,#0x3F
  je reading
  cmp bl,#0x42
  je reading
  cmp bl,#0x60
  je reading
  cmp bl,#0x43
  jne writing
  seg cs
  cmp byte [in_ax],#0
  je reading
writing:
  or ah,#1
reading:
  ; DI: 2 the drive not ready, 0 the disk write protected.
  mov di,#2
  seg cs
  cmp word [errcode],#252
  je error_set
  xor di,di
error_set:
  mov bp,cs
  mov si,#device
  int 0x24
  mov bl,al
  pop es
  pop ds
  pop bp
  pop di
  pop si
  pop dx
  pop cx
  cmp bl,#3
  jne not_fail
  ; Fail: error 83, the error met told by function 59h.
  seg cs
  mov byte [act],#1
  seg cs
  mov word [failcode],#83
  seg cs
  mov word [extcode],#21
  seg cs
  cmp word [errcode],#252
  je failed
  seg cs
  mov word [extcode],#19
failed:
  pop bx
  pop ax
  ret
not_fail:
  cmp bl,#0
  jne not_ignore
  seg cs
  mov byte [act],#3
  pop bx
  pop ax
  ret
not_ignore:
  cmp bl,#1
  jne abort
  pop bx                 ; Retry: the call goes to DOS
  pop ax
  ret
abort:
  mov ax,#0x4C00
  seg cs
  jmpf [old21]

; The ASCIIZ name at DS:SI to ES:DI, at most 127 bytes and its NUL.
copy_name:
  mov cx,#127
copy_byte:
  lodsb
  test al,al
  jz copy_end
  stosb
  loop copy_byte
copy_end:
  xor al,al
  stosb
  ret

; Everything from here but the record goes once the handler is resident.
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
  cmp ax,#253
  je write_record
  seg es
  mov word [bx+6],#logbuf
  seg es
  mov word [lost],#0
  jmp quit
write_record:
  ; The file's name: the rest of the command line, after spaces.
skip_name:
  cmp byte [si],#0x20
  jne name_found
  inc si
  jmp skip_name
name_found:
  mov dx,si
find_end:
  cmp byte [si],#0x0D
  je name_end
  inc si
  jmp find_end
name_end:
  mov byte [si],#0
  mov di,bx              ; ES:DI the resident data
  xor cx,cx
  mov ah,#0x3C
  int 0x21
  jc quit
  mov bx,ax
  seg es
  mov cx,[di+6]
  sub cx,#lost
  push ds
  push es
  pop ds
  mov dx,#lost
  mov ah,#0x40
  int 0x21
  pop ds
  mov ah,#0x3E
  int 0x21
quit:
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
  mov dx,#logbuf+LOGSIZE+15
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
lost:       .word 0      ; the calls the record had no room for
logbuf:
