; HOG.COM: a test program for the DOS tests, never shipped. It runs a
; program with a chosen amount of free memory:
;   HOG [/S] N PROGRAM [WORDS]
; keeps all the free memory but the last N paragraphs, so that DOS loads
; PROGRAM (a full name, with its extension) into a block made of those,
; fills them with a pattern, runs PROGRAM with WORDS and, after what
; PROGRAM wrote, writes one line to standard output:
;   hog: B paragraphs, status S
; B the block DOS gave the program (from its PSP to the top: PSP:0002),
; S its exit status. With /S the line ends
;   , stack D bytes, touched T paragraphs
; T the paragraphs of the block that no longer hold the pattern, all but
; its longest untouched stretch, and D the bytes of them above that
; stretch. For an unpacked program of bcc whose data segment ends at the
; block's top, that stretch lies between its data and its stack: D is the
; deepest its stack went, T all the memory the run used (both to 16
; bytes: the memory is looked at by paragraphs).
; HOG ends with the program's status; a line beginning "hog:" and
; status 255 when it could not run it with N paragraphs.
; Built with as86 (bin86): as86 -0 -b, less the 256 bytes before 100h.
PATTERN = 0xA5A5
org 0x100
  jmp start

want:     .word 0        ; N
region:   .word 0        ; the first paragraph of the N
top:      .word 0        ; the first paragraph past them
child:    .word 0        ; the program's PSP
measure:  .byte 0        ; /S given
status:   .byte 0
save_sp:  .word 0
params:                  ; DOS's block for running a program
  .word 0                ; a copy of HOG's environment
  .word tail
tail_seg: .word 0
  .word 0x5C
fcb1_seg: .word 0
  .word 0x6C
fcb2_seg: .word 0

start:
  cld
  mov sp,#stack_top
  mov bx,#stack_top+15   ; HOG keeps only its code, data and stack
  mov cl,#4
  shr bx,cl
  mov ah,#0x4A           ; ES is HOG's PSP
  int 0x21
  jc cannot

  mov si,#0x81           ; the words HOG was given
  call skip_spaces
  cmp byte ptr [si],#0x2F
  jne number
  inc si
  mov al,[si]
  and al,#0xDF
  cmp al,#0x53
  jne usage
  inc byte ptr [measure]
  inc si
  call skip_spaces
number:
  xor ax,ax
  xor cx,cx
digit:
  mov bl,[si]
  sub bl,#0x30
  cmp bl,#9
  ja number_done
  mov dx,#10
  mul dx
  xor bh,bh
  add ax,bx
  inc si
  inc cx
  jmp digit
number_done:
  jcxz usage
  mov [want],ax
  call skip_spaces
  mov di,#name
name_char:
  lodsb
  cmp al,#0x20
  je name_done
  cmp al,#0x0D
  je name_done
  stosb
  jmp name_char
name_done:
  cmp di,#name
  je usage
  mov byte ptr [di],#0
  dec si                 ; the program's words, from the space before them
  mov di,#tail+1
  xor cx,cx
tail_char:
  lodsb
  cmp al,#0x0D
  je tail_done
  stosb
  inc cx
  jmp tail_char
tail_done:
  mov byte ptr [di],#0x0D
  mov [tail],cl
  jmp memory

usage:                   ; here, in the reach of every short jump to it
cannot:
  mov dx,#said_cannot
  call print
  mov ax,#0x4CFF
  int 0x21

memory:
  mov bx,#0xFFFF         ; the largest free block, L paragraphs
  mov ah,#0x48
  int 0x21
  mov ax,bx
  sub ax,[want]
  jb cannot
  jz held
  dec ax                 ; hold L-N-1: its block header takes one more
  mov bx,ax
  mov ah,#0x48
  int 0x21
  jc cannot
held:
  mov bx,#0xFFFF         ; the largest now free must be the N
  mov ah,#0x48
  int 0x21
  cmp bx,[want]
  jne cannot
  mov ah,#0x48           ; find where they are, and fill them
  int 0x21
  jc cannot
  mov [region],ax
  mov dx,ax
  add ax,bx
  mov [top],ax
fill:
  mov es,dx
  xor di,di
  mov cx,bx
  cmp cx,#0x800
  jbe fill_part
  mov cx,#0x800          ; 32 KB at a time
fill_part:
  sub bx,cx
  add dx,cx
  shl cx,1
  shl cx,1
  shl cx,1
  mov ax,#PATTERN
  rep
  stosw
  test bx,bx
  jnz fill
  mov es,[region]
  mov ah,#0x49
  int 0x21
  jc cannot

  mov ax,cs
  mov [tail_seg],ax
  mov [fcb1_seg],ax
  mov [fcb2_seg],ax
  mov es,ax
  mov [save_sp],sp
  mov dx,#name
  mov bx,#params
  mov ax,#0x4B00
  int 0x21
  mov bx,cs              ; DOS 2 kept no register but CS:IP
  mov ds,bx
  mov es,bx
  cli
  mov ss,bx
  mov sp,[save_sp]
  sti
  jnc ran
  br cannot
ran:
  mov ah,#0x4D
  int 0x21
  mov [status],al

  mov dx,[region]        ; the program's PSP: INT 20h, then the top
psp:
  cmp dx,[top]
  jb psp_look
  br cannot
psp_look:
  mov es,dx
  xor di,di
  mov ax,#0x20CD
  scasw
  jne psp_next
  mov ax,[top]
  scasw
  je psp_found
psp_next:
  inc dx
  jmp psp
psp_found:
  mov [child],dx
  mov dx,#said_hog
  call print
  mov ax,[top]
  sub ax,[child]
  call print_number
  mov dx,#said_status
  call print
  mov al,[status]
  xor ah,ah
  call print_number
  cmp byte ptr [measure],#0
  je line_end

  xor si,si              ; the longest run of untouched paragraphs:
  xor bp,bp              ; SI its length, BP the paragraph past it,
  xor cx,cx              ; CX the length of the one being counted
  mov dx,[child]
scan:
  cmp dx,[top]
  jae scan_done
  mov es,dx
  xor di,di
  push cx
  mov cx,#8
  mov ax,#PATTERN
  repe
  scasw
  pop cx
  jne touched
  inc cx
  jmp scan_next
touched:
  cmp cx,si
  jbe scan_reset
  mov si,cx
  mov bp,dx
scan_reset:
  xor cx,cx
scan_next:
  inc dx
  jmp scan
scan_done:
  cmp cx,si
  jbe scan_end
  mov si,cx
  mov bp,dx
scan_end:
  push si
  mov dx,#said_stack
  call print
  mov ax,[top]
  sub ax,bp
  mov cl,#4
  shl ax,cl
  call print_number
  mov dx,#said_touched
  call print
  mov ax,[top]
  sub ax,[child]
  pop si
  sub ax,si
  call print_number
  mov dx,#said_paragraphs
  call print
line_end:
  mov dx,#said_end
  call print
  mov al,[status]
  mov ah,#0x4C
  int 0x21

skip_spaces:
  cmp byte ptr [si],#0x20
  jne skipped
  inc si
  jmp skip_spaces
skipped:
  ret

print:                   ; the $-ended text at DX
  mov ah,#9
  int 0x21
  ret

print_number:            ; AX in decimal
  mov bx,#10
  xor cx,cx
divide:
  xor dx,dx
  div bx
  push dx
  inc cx
  test ax,ax
  jnz divide
put_digit:
  pop dx
  add dl,#0x30
  mov ah,#2
  int 0x21
  loop put_digit
  ret

said_hog:    .ascii "hog: $"
said_status: .ascii " paragraphs, status $"
said_stack:  .ascii ", stack $"
said_touched: .ascii " bytes, touched $"
said_paragraphs: .ascii " paragraphs$"
said_end:    .byte 13, 10, 0x24
said_cannot: .ascii "hog: could not run it with those paragraphs"
  .byte 13, 10, 0x24
name:  .blkb 80
tail:  .blkb 130
  .blkb 256
stack_top:
