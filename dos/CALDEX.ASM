; CALDEX.COM: the board's end-of-call command on the DOS side.
;
;   CALDEX C:\TRIBBS\CALDEX\NODE1.CFG
;
; caldex itself runs on the Linux host. This program takes a snapshot of the
; call the moment the board starts it (the argument, the current drive and
; directory, the DOS date and time, and the node's TRIBBS.SYS), writes it as a
; request file into the node's directory (the directory on the configuration
; file's first line), and waits a bounded time for the host's reply, whose
; text it shows on standard output. Only files pass between the two sides,
; so it works in any emulator and on a DOS machine on a network share.
;
; Files in the node directory (docs/formats.md has them byte by byte):
;   CDXnnnnn.REQ  a request, created new (INT 21h AH=5Bh) under the first
;                 free number, so that two calls never share one
;   CDXnnnnn.RPY  created empty by this program before the request is
;                 written; the host writes its reply into it in place. The
;                 host never creates a file: DOSBox 0.74 keeps a cache of
;                 each drive's names and would not see one the host made.
;   CALDEX.SEQ    the last sequence number given on this node
;
; Others may write the node directory, and DOSBox follows the host's links:
; every file this program writes is created new where no name is (a link,
; FIFO, file or directory planted at a request's name makes it take the next
; number), and CALDEX.SEQ and the reply file are removed and made anew, so
; that nothing is written through what was there. A file is read only when
; a directory search shows it as a file of some bytes, since DOSBox's open
; for reading waits on a FIFO until someone writes to it (create-new opens
; for reading too, hence the look before it).
;
; Every end gives errorlevel 0, so the board's batch file always goes on.
; The wait is bounded by the BIOS tick count, counted in differences so that
; midnight cannot stretch it, and by a count of polls should the clock stand.

        cpu 8086
        org 100h

DROP_CAPACITY   equ 4096        ; bytes of TRIBBS.SYS taken into a request
REPLY_CAPACITY  equ 4096        ; bytes of a reply read back
DEFAULT_WAIT    equ 20          ; seconds, when CALDEX_WAIT is not set:
                                ; caldex's lock wait of 10 s and a run
MAX_WAIT        equ 3600        ; seconds; keeps the tick bound in 16 bits
POLL_MICROS     equ 50000       ; the pause between two looks at the reply
MAX_TICK_STEP   equ 91          ; a larger step of the tick count (5 s) is
                                ; midnight's reset or a clock set, counted 1
FOUND_SIZE      equ 80h + 1Ah   ; a directory search's file size in the DTA,
                                ; which is the PSP's, at 80h

start:
        cld
        mov ax, 2523h           ; Ctrl-C ends the wait, not the program:
        mov dx, on_break        ; DOS puts the old handler back at exit
        int 21h
        call take_clock
        call take_argument
        jnc have_argument
        mov si, no_argument_line
        call print_line
        jmp finish
have_argument:
        call read_wait_setting
        call read_node_directory
        jc finish
        call read_drop_file
        call reserve_request
        jc finish
        call next_sequence
        call write_request
        jc finish
        cmp byte [have_reply_file], 0
        je finish
        call wait_for_reply
finish:
        mov ax, 4C00h
        int 21h

on_break:
        mov byte [cs:break_pressed], 1
        iret

; The DOS date and time, read as one moment: when the date changed while the
; time was read, the time is read again.
take_clock:
        mov ah, 2Ah
        int 21h
        mov [year], cx
        mov [month_day], dx
        mov ah, 2Ch
        int 21h
        mov [hour_minute], cx
        mov [second_hundredth], dx
        mov ah, 2Ah
        int 21h
        cmp cx, [year]
        jne take_clock
        cmp dx, [month_day]
        jne take_clock
        ret

; The first word of the command tail, as given, into config_path (ASCIIZ).
; CF set when there is none.
take_argument:
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
.skip:
        jcxz .none
        lodsb
        dec cx
        cmp al, ' '
        je .skip
        cmp al, 9
        je .skip
        cmp al, 13
        je .none
        dec si
        inc cx
        mov di, config_path
.copy:
        jcxz .done
        lodsb
        cmp al, ' '
        je .done
        cmp al, 9
        je .done
        cmp al, 13
        je .done
        stosb
        dec cx
        jmp .copy
.done:
        mov [argument_length], di
        sub word [argument_length], config_path
        xor al, al
        stosb
        clc
        ret
.none:
        stc
        ret

; CALDEX_WAIT from the environment: decimal seconds, at most MAX_WAIT; a
; value without digits leaves the default.
read_wait_setting:
        mov word [wait_seconds], DEFAULT_WAIT
        push es
        mov ax, [2Ch]           ; a program may have been started without
        test ax, ax             ; an environment
        jz .done
        mov es, ax
        xor di, di
.variable:
        cmp byte [es:di], 0
        je .done
        mov si, wait_variable
        mov cx, wait_variable_length
        push di
        repe cmpsb
        je .found
        pop di
        xor al, al
        mov cx, 0FFFFh
        repne scasb
        jne .done               ; no end of the string: a broken block
        jmp .variable
.found:
        pop ax
        xor ax, ax
        xor bx, bx              ; digits seen
.digit:
        mov cl, [es:di]
        sub cl, '0'
        cmp cl, 9
        ja .parsed
        inc di
        inc bx
        mov dx, 10
        mul dx
        xor ch, ch
        add ax, cx
        cmp ax, MAX_WAIT
        jbe .digit
        mov ax, MAX_WAIT
        jmp .digit_capped
.digit_capped:
        mov cl, [es:di]
        sub cl, '0'
        cmp cl, 9
        ja .parsed
        inc di
        jmp .digit_capped
.parsed:
        test bx, bx
        jz .done
        mov [wait_seconds], ax
.done:
        pop es
        ret

; The configuration's first line, the node's directory: up to CR, LF, byte 26
; or the end, at most 80 characters. From it the paths of TRIBBS.SYS,
; CALDEX.SEQ and the request and reply files. CF set after an error line.
read_node_directory:
        mov dx, config_path
        mov di, node_directory
        mov cx, 80
        call read_named_file
        jnc .have_line
.unreadable:
        mov ah, 60h             ; the full name, as caldex would show it
        mov si, config_path
        mov di, line_buffer
        int 21h
        mov si, line_buffer
        jnc .show
        mov si, config_path
.show:
        call print_file_error
        stc
        ret
.have_line:
        mov si, node_directory
        xor bx, bx
.scan:
        cmp bx, cx
        je .ended
        mov al, [si+bx]
        cmp al, 13
        je .ended
        cmp al, 10
        je .ended
        cmp al, 26
        je .ended
        inc bx
        jmp .scan
.ended:
        mov [node_directory_length], bx
        mov si, drop_name
        mov di, drop_path
        call node_path
        mov si, sequence_name
        mov di, sequence_path
        call node_path
        mov si, request_name
        mov di, request_path
        call node_path
        mov [request_name_at], di
        mov si, reply_name
        mov di, reply_path
        call node_path
        mov [reply_name_at], di
        clc
        ret

; DI := the node directory, a backslash unless it ends in one, and the
; ASCIIZ name at SI. Returns DI at the start of the name.
node_path:
        push si
        mov si, node_directory
        mov cx, [node_directory_length]
        rep movsb
        cmp word [node_directory_length], 0
        je .name
        mov al, [di-1]
        cmp al, '\'
        je .name
        cmp al, '/'
        je .name
        mov al, '\'
        stosb
.name:
        pop si
        push di
.copy:
        lodsb
        stosb
        test al, al
        jnz .copy
        pop di
        ret

; TRIBBS.SYS as it is now, at most DROP_CAPACITY bytes. One that cannot be
; read, or is longer (no drop file is; a link planted there may lead to
; another file), is said, and the call still goes to the host with an empty
; drop file: the host's journal says why it is not run, and no reply comes.
read_drop_file:
        mov dx, drop_path
        mov di, drop_buffer
        mov cx, DROP_CAPACITY
        call read_file_start
        jc .unreadable
        cmp word [FOUND_SIZE], DROP_CAPACITY
        ja .unreadable
        mov [drop_length], cx
        ret
.unreadable:
        mov word [drop_length], 0
        mov word [wait_seconds], 0
        mov si, drop_path
        jmp print_file_error

; Reads the first CX bytes of the file in the node directory whose ASCIIZ
; name is at DX into the buffer at DI; its size is left at FOUND_SIZE. Only
; a name that a directory search finds as a file of 1 to 65535 bytes is
; opened: a FIFO or a device, of no size, would hold the open or the read.
; (DOSBox's search lists the names DOS made or saw when it first looked
; into the directory; one made on the host later is not read.) CF clear
; with CX the bytes read; CF set when it is no such file or cannot be opened
; or read. Keeps BX and DX.
read_file_start:
        push cx
        mov ah, 4Eh
        xor cx, cx              ; files only, no directory
        int 21h
        pop cx
        jc .done
        cmp word [FOUND_SIZE+2], 0
        jne .refused
        cmp word [FOUND_SIZE], 0
        jne read_named_file
.refused:
        stc
.done:
        ret

; The same for any file, opened by its name, for reading while others may
; read and write it: the configuration, in a directory that only the
; board's user may write.
read_named_file:
        push bx
        push dx
        mov ax, 3D40h
        int 21h
        jc .done
        mov bx, ax
        mov ah, 3Fh
        mov dx, di
        int 21h
        pushf
        push ax
        mov ah, 3Eh
        int 21h
        pop cx
        popf
.done:
        pop dx
        pop bx
        ret

; The request's sequence number: one more than the last one given on this
; node (CALDEX.SEQ), but never less than the clock's count of seconds since
; 1980 (months of 31 days), so that the order survives a lost CALDEX.SEQ.
next_sequence:
        xor ax, ax
        mov [last_sequence], ax
        mov [last_sequence+2], ax
        mov dx, sequence_path
        mov di, line_buffer
        mov cx, 8
        call read_file_start
        jc .clock
        cmp cx, 8
        jne .clock
        mov si, line_buffer
        call parse_hex32
        jc .clock
        add ax, 1
        adc dx, 0
        mov [last_sequence], ax
        mov [last_sequence+2], dx
.clock:
        call clock_seconds      ; DX:AX
        cmp dx, [last_sequence+2]
        jb .take_last
        ja .take_clock
        cmp ax, [last_sequence]
        jae .take_clock
.take_last:
        mov ax, [last_sequence]
        mov dx, [last_sequence+2]
.take_clock:
        mov di, sequence_text
        call put_hex32
        mov byte [di], 0        ; the reply check reads it as ASCIIZ
        mov dx, sequence_path
        call replace_file
        jc .unable
        mov bx, ax
        mov ah, 40h
        mov cx, 10
        mov dx, sequence_text
        int 21h
        mov ah, 3Eh
        int 21h
        ret
.unable:                        ; said; the clock keeps the order meanwhile
        mov si, sequence_path
        jmp print_unable

; DX:AX := ((year - 1980) * 372 + (month - 1) * 31 + day - 1) * 86400
;          + hour * 3600 + minute * 60 + second, years 1980 to 2099.
clock_seconds:
        mov ax, [year]
        sub ax, 1980
        jnc .not_before
        xor ax, ax
.not_before:
        cmp ax, 119
        jbe .in_range
        mov ax, 119
.in_range:
        mov bx, 372
        mul bx
        mov cx, ax
        mov al, [month_day+1]
        dec al
        mov bl, 31
        mul bl
        add cx, ax
        mov al, [month_day]
        xor ah, ah
        dec ax
        add cx, ax              ; CX: days
        mov ax, 5180h           ; 86400 = 1:5180h
        mul cx
        add dx, cx
        mov [seconds], ax
        mov [seconds+2], dx
        mov al, [hour_minute+1]
        xor ah, ah
        mov bx, 3600
        mul bx
        add [seconds], ax
        adc [seconds+2], dx
        mov al, [hour_minute]
        mov bl, 60
        mul bl
        mov bl, [second_hundredth+1]
        xor bh, bh
        add ax, bx
        add ax, [seconds]
        mov dx, [seconds+2]
        adc dx, 0
        ret

; Creates the file whose ASCIIZ name is at DX new (INT 21h AH=5Bh), only
; where no name is: whatever is at the name (a file, FIFO, directory or a
; link to one) is taken, AX = 50h, without opening it. A link that leads
; nowhere is no name to AX=4300h, yet create-new would create its target:
; it is removed first. CF clear with the handle in AX; CF set with the error.
create_new:
        mov ax, 4300h
        int 21h
        jnc .taken
        mov ah, 41h
        int 21h
        mov ah, 5Bh
        xor cx, cx
        int 21h
        ret
.taken:
        mov ax, 50h
        stc
        ret

; The same after removing the name (the name, never where a link leads):
; for the program's own files, made anew at each call.
replace_file:
        mov ah, 41h
        int 21h
        jmp create_new

; Creates CDXnnnnn.REQ new, trying the next number while a name is taken,
; and, when the program waits, its reply file anew. Where the reply file
; cannot be made, that is said once and the request goes to the next number.
; Leaves the handle in request_handle; CF set after an error line.
reserve_request:
        mov di, [request_name_at]
        add di, 3
        mov [request_digits_at], di
.try:
        call copy_digits_to_reply
        mov dx, request_path
        call create_new
        jnc .created
        cmp ax, 50h             ; taken: the next number
        jne .failed
.next:
        mov di, [request_digits_at]
        add di, 4
        mov cx, 5
.increment:
        inc byte [di]
        cmp byte [di], '9'
        jbe .try
        mov byte [di], '0'
        dec di
        loop .increment
.failed:
        mov si, request_path
        call print_unable
        stc
        ret
.created:
        mov [request_handle], ax
        cmp word [wait_seconds], 0
        je .done
        mov dx, reply_path
        call replace_file
        jc .no_reply_file
        mov bx, ax
        mov ah, 3Eh
        int 21h
        mov byte [have_reply_file], 1
.done:
        clc
        ret
.no_reply_file:
        cmp byte [reply_unable_said], 0
        jne .said
        inc byte [reply_unable_said]
        mov si, reply_path
        call print_unable
.said:
        mov bx, [request_handle]
        mov ah, 3Eh
        int 21h
        mov ah, 41h
        mov dx, request_path
        int 21h
        jmp .next

copy_digits_to_reply:
        mov si, [request_digits_at]
        mov di, [reply_name_at]
        add di, 3
        mov cx, 5
        rep movsb
        ret

; The request, in one write. CF set after an error line, with the request
; and the reply file removed again.
write_request:
        mov di, request_buffer
        mov si, request_magic
        call put_text
        mov si, sequence_label
        call put_text
        mov si, sequence_text
        mov cx, 10
        rep movsb
        mov si, time_label
        call put_text
        mov ax, [year]
        call put_decimal
        mov al, '-'
        stosb
        mov al, [month_day+1]
        call put_two_digits
        mov al, '-'
        stosb
        mov al, [month_day]
        call put_two_digits
        mov al, ' '
        stosb
        mov al, [hour_minute+1]
        call put_two_digits
        mov al, ':'
        stosb
        mov al, [hour_minute]
        call put_two_digits
        mov al, ':'
        stosb
        mov al, [second_hundredth+1]
        call put_two_digits
        mov al, '.'
        stosb
        mov al, [second_hundredth]
        call put_two_digits
        call put_line_end
        mov si, directory_label
        call put_text
        mov ah, 19h
        int 21h
        add al, 'A'
        stosb
        mov al, ':'
        stosb
        mov al, '\'
        stosb
        mov si, di
        mov ah, 47h
        xor dl, dl
        int 21h
        jnc .directory_ended
        mov byte [si], 0
.directory_ended:
        cmp byte [di], 0
        je .directory_done
        inc di
        jmp .directory_ended
.directory_done:
        call put_line_end
        mov si, argument_label
        call put_text
        mov si, config_path
        mov cx, [argument_length]
        rep movsb
        call put_line_end
        mov si, drop_label
        call put_text
        mov ax, [drop_length]
        call put_decimal
        call put_line_end
        mov si, drop_buffer
        mov cx, [drop_length]
        rep movsb
        mov si, end_line
        call put_text
        mov cx, di
        sub cx, request_buffer
        mov bx, [request_handle]
        mov ah, 40h
        mov dx, request_buffer
        int 21h
        jc .failed
        cmp ax, cx
        jne .failed
        mov ah, 3Eh
        int 21h
        clc
        ret
.failed:
        mov ah, 3Eh
        int 21h
        mov ah, 41h
        mov dx, request_path
        int 21h
        call remove_reply_file
        mov si, request_path
        call print_unable
        stc
        ret

remove_reply_file:
        cmp byte [have_reply_file], 0
        je .done
        mov ah, 41h
        mov dx, reply_path
        int 21h
.done:
        ret

; Polls the reply file until a whole reply is there, the bound has passed,
; or Ctrl-C; on the last two it removes the reply file (the host writes a
; reply only into a file that is there) and says so in one line.
wait_for_reply:
        mov ax, [wait_seconds]
        mov bx, 182
        mul bx
        mov bx, 10
        div bx
        mov [tick_limit], ax
        mov word [ticks_waited], 0
        mov ax, [wait_seconds]  ; polls of at least POLL_MICROS: a bound
        mov bx, 40              ; should the tick count stand still
        mul bx
        test dx, dx
        jz .polls
        mov ax, 0FFFFh
.polls:
        mov [polls_left], ax
        call read_ticks
        mov [last_ticks], ax
.poll:
        call pause
        call show_reply
        jnc .done
        cmp byte [break_pressed], 0
        jne .timed_out
        call read_ticks
        mov bx, ax
        sub ax, [last_ticks]
        mov [last_ticks], bx
        cmp ax, MAX_TICK_STEP
        jbe .step
        mov ax, 1
.step:
        add [ticks_waited], ax
        jc .timed_out
        mov ax, [ticks_waited]
        cmp ax, [tick_limit]
        jae .timed_out
        dec word [polls_left]
        jnz .poll
.timed_out:
        call remove_reply_file
        mov si, queued_line
        call print_line
.done:
        ret

read_ticks:
        push es
        mov ax, 40h
        mov es, ax
        mov ax, [es:6Ch]
        pop es
        ret

; Gives the time to the emulator or the multitasker: the BIOS wait where
; there is one, the DOS idle calls otherwise.
pause:
        mov ah, 86h
        xor cx, cx
        mov dx, POLL_MICROS
        int 15h
        jnc .done
        int 28h
        mov ax, 1680h
        int 2Fh
.done:
        ret

; A whole reply to this request in the reply file: its text goes to
; standard output and the file is removed (CF clear). CF set while there is
; none yet.
show_reply:
        mov dx, reply_path
        mov di, reply_buffer
        mov cx, REPLY_CAPACITY
        call read_file_start    ; CX: bytes read
        jc .not_yet
        mov si, reply_buffer
        mov di, reply_magic
        call expect_text
        jc .not_yet
        mov di, sequence_label
        call expect_text
        jc .not_yet
        mov di, sequence_text   ; the sequence and its line end
        call expect_text
        jc .not_yet
        mov di, length_label
        call expect_text
        jc .not_yet
        call parse_decimal      ; AX: text length
        jc .not_yet
        mov di, line_end
        call expect_text
        jc .not_yet
        mov dx, si              ; the text
        add si, ax
        jc .not_yet
        mov di, end_line
        call expect_text
        jc .not_yet
        mov cx, ax
        mov bx, 1
        mov ah, 40h
        int 21h
        mov byte [have_reply_file], 1
        call remove_reply_file
        clc
        ret
.not_yet:
        stc
        ret

; Compares the ASCIIZ text at DI with the reply at SI, within the CX bytes
; read from reply_buffer; advances SI past it. CF set on a difference or
; when the reply ends first.
expect_text:
        push ax
        push bx
        mov bx, reply_buffer
        add bx, cx              ; BX: end of the bytes read
.next:
        mov al, [di]
        test al, al
        jz .matched
        cmp si, bx
        jae .differs
        cmp al, [si]
        jne .differs
        inc si
        inc di
        jmp .next
.matched:
        pop bx
        pop ax
        clc
        ret
.differs:
        pop bx
        pop ax
        stc
        ret

; AX := the decimal number at SI (at most 5 digits, below 65536), within
; the CX bytes read. CF set without a digit.
parse_decimal:
        push bx
        push cx
        push dx
        mov bx, reply_buffer
        add bx, cx
        xor ax, ax
        xor cx, cx              ; digits
.digit:
        cmp si, bx
        jae .end
        mov dl, [si]
        sub dl, '0'
        cmp dl, 9
        ja .end
        cmp cx, 5
        jae .bad
        push dx
        mov dx, 10
        mul dx
        pop dx
        jc .bad
        xor dh, dh
        add ax, dx
        jc .bad
        inc si
        inc cx
        jmp .digit
.end:
        test cx, cx
        jz .bad
        pop dx
        pop cx
        pop bx
        clc
        ret
.bad:
        pop dx
        pop cx
        pop bx
        stc
        ret

; DX:AX := the 8 hexadecimal digits at SI; CF set on any other byte.
parse_hex32:
        xor ax, ax
        xor dx, dx
        mov cx, 8
.digit:
        mov bl, [si]
        inc si
        sub bl, '0'
        cmp bl, 9
        jbe .value
        sub bl, 'A' - '0'
        cmp bl, 5
        ja .bad
        add bl, 10
.value:
        push cx
        mov cx, 4
.shift:
        shl ax, 1
        rcl dx, 1
        loop .shift
        pop cx
        or al, bl
        loop .digit
        clc
        ret
.bad:
        stc
        ret

; DX:AX as 8 upper-case hexadecimal digits, CR, LF at DI.
put_hex32:
        mov bx, dx
        call .word
        mov bx, ax
        call .word
        jmp put_line_end
.word:
        mov cx, 4
.digit:
        push cx
        mov cl, 4
        rol bx, cl
        pop cx
        mov dl, bl
        and dl, 0Fh
        add dl, '0'
        cmp dl, '9'
        jbe .store
        add dl, 'A' - '0' - 10
.store:
        mov [di], dl
        inc di
        loop .digit
        ret

; AX in decimal at DI.
put_decimal:
        mov bx, 10
        xor cx, cx
.divide:
        xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .divide
.store:
        pop ax
        add al, '0'
        stosb
        loop .store
        ret

; AL (0 to 99) as two digits at DI.
put_two_digits:
        aam
        xchg al, ah
        add ax, '00'
        stosw
        ret

put_line_end:
        mov al, 13
        stosb
        mov al, 10
        stosb
        ret

; The ASCIIZ text at SI, without its NUL, at DI.
put_text:
        lodsb
        test al, al
        jz .done
        stosb
        jmp put_text
.done:
        ret

; "File Error: " and the ASCIIZ name at SI, on a line of its own.
print_file_error:
        push si
        mov si, file_error_text
        call print_text
        pop si
        jmp print_line

; "Unable to Create " and the ASCIIZ name at SI, then "!".
print_unable:
        push si
        mov si, unable_text
        call print_text
        pop si
        call print_text
        mov si, exclamation_line
        jmp print_text

; The ASCIIZ text at SI and a line end, on standard output.
print_line:
        call print_text
        mov si, line_end
print_text:
        mov dx, si
        xor cx, cx
.length:
        lodsb
        test al, al
        jz .write
        inc cx
        jmp .length
.write:
        mov bx, 1
        mov ah, 40h
        int 21h
        ret

wait_variable           db 'CALDEX_WAIT='
wait_variable_length    equ $ - wait_variable
drop_name               db 'TRIBBS.SYS', 0
sequence_name           db 'CALDEX.SEQ', 0
request_name            db 'CDX00001.REQ', 0
reply_name              db 'CDX00001.RPY', 0
request_magic           db 'CALDEX REQUEST 1', 13, 10, 0
reply_magic             db 'CALDEX REPLY 1', 13, 10, 0
sequence_label          db 'SEQUENCE ', 0
time_label              db 'TIME ', 0
directory_label         db 'DIRECTORY ', 0
argument_label          db 'ARGUMENT ', 0
drop_label              db 'DROP ', 0
length_label            db 'LENGTH ', 0
end_line                db 'END'
line_end                db 13, 10, 0
; The program's own lines, each with its cause and fix in caldex-watch(1)
; under DIAGNOSTICS (tests/man_diagnostics_test.cc reads them from here):
; a text of its own, "File Error: " and a file's name, or "Unable to
; Create ", a file's name and "!".
shown_texts:
no_argument_line        db 'File Error: NO CONFIG FILE SPECIFIED!', 0
file_error_text         db 'File Error: ', 0
unable_text             db 'Unable to Create ', 0
exclamation_line        db '!', 13, 10, 0
queued_line             db 'No answer from the host yet, the call stays queued...', 0
shown_texts_end:
break_pressed           db 0
have_reply_file         db 0
reply_unable_said       db 0

        section .bss
year                    resw 1
month_day               resw 1  ; DH month, DL day
hour_minute             resw 1  ; CH hour, CL minute
second_hundredth        resw 1  ; DH second, DL hundredths
wait_seconds            resw 1
argument_length         resw 1
node_directory_length   resw 1
request_name_at         resw 1
reply_name_at           resw 1
request_digits_at       resw 1
request_handle          resw 1
drop_length             resw 1
last_sequence           resd 1
seconds                 resd 1
tick_limit              resw 1
ticks_waited            resw 1
last_ticks              resw 1
polls_left              resw 1
sequence_text           resb 11 ; 8 digits, CR, LF, NUL
config_path             resb 128
node_directory          resb 80
line_buffer             resb 128
drop_path               resb 96
sequence_path           resb 96
request_path            resb 96
reply_path              resb 96
drop_buffer             resb DROP_CAPACITY
request_buffer          resb DROP_CAPACITY + 512
reply_buffer            resb REPLY_CAPACITY
