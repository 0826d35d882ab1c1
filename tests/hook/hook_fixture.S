/* Functions with the prologues the hooking layer meets in system DLLs, and
   with code it must refuse, spelled byte by byte. cdecl unless noted. */
        .text

/* The DLL's entry point: nothing to set up. */
        .globl _DllMainCRTStartup@12
_DllMainCRTStartup@12:
        movl $1, %eax
        ret $12

/* int hot_patch_add(int a, int b): mov edi,edi; push ebp; mov ebp,esp */
        .globl _hot_patch_add
        .p2align 4
_hot_patch_add:
        .byte 0x8B, 0xFF, 0x55, 0x8B, 0xEC
        .byte 0x8B, 0x45, 0x08          /* mov eax,[ebp+8] */
        .byte 0x03, 0x45, 0x0C          /* add eax,[ebp+12] */
        .byte 0x5D, 0xC3                /* pop ebp; ret */

/* int realign_add100(int a): the stack-realigning prologue */
        .globl _realign_add100
        .p2align 4
_realign_add100:
        .byte 0x8D, 0x4C, 0x24, 0x04    /* lea ecx,[esp+4] */
        .byte 0x83, 0xE4, 0xF0          /* and esp,-16 */
        .byte 0xFF, 0x71, 0xFC          /* push [ecx-4] */
        .byte 0x55, 0x89, 0xE5, 0x51    /* push ebp; mov ebp,esp; push ecx */
        .byte 0x8B, 0x01                /* mov eax,[ecx] */
        .byte 0x83, 0xC0, 0x64          /* add eax,100 */
        .byte 0x8B, 0x4D, 0xFC          /* mov ecx,[ebp-4] */
        .byte 0xC9                      /* leave */
        .byte 0x8D, 0x61, 0xFC          /* lea esp,[ecx-4] */
        .byte 0xC3

/* int __fastcall short_branch(int a): a ? a + 1 : 42, with a short je
   among the first bytes */
        .globl _short_branch
        .p2align 4
_short_branch:
        .byte 0x85, 0xC9                /* test ecx,ecx */
        .byte 0x74, 0x04                /* je +4 */
        .byte 0x8D, 0x41, 0x01          /* lea eax,[ecx+1] */
        .byte 0xC3
        .byte 0xB8, 0x2A, 0x00, 0x00, 0x00  /* mov eax,42 */
        .byte 0xC3

/* int call_first(void): begins with a relative call; returns 8 */
        .globl _call_first
        .p2align 4
_call_first:
        call seven
        .byte 0x40                      /* inc eax */
        .byte 0xC3
seven:
        .byte 0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3

/* int too_short(void): xor eax,eax; ret; followed by other code */
        .globl _too_short
        .p2align 4
_too_short:
        .byte 0x33, 0xC0, 0xC3
        .byte 0xCC, 0xCC, 0xCC, 0xCC, 0xCC

/* int unknown_code(void): begins with an instruction outside the set */
        .globl _unknown_code
        .p2align 4
_unknown_code:
        .byte 0x0F, 0x31                /* rdtsc */
        .byte 0x33, 0xC0, 0xC3

/* int loop_first(void): loop has no long form */
        .globl _loop_first
        .p2align 4
_loop_first:
        .byte 0x31, 0xC9                /* xor ecx,ecx */
        .byte 0xE2, 0x00                /* loop +0 */
        .byte 0x33, 0xC0, 0xC3

/* int stub_target(int a, int b): a * b behind a forwarding stub */
        .globl _stub_target
        .p2align 4
_stub_target:
        .byte 0x8B, 0xFF, 0x55, 0x8B, 0xEC
        .byte 0x8B, 0x45, 0x08          /* mov eax,[ebp+8] */
        .byte 0x0F, 0xAF, 0x45, 0x0C    /* imul eax,[ebp+12] */
        .byte 0x5D, 0xC3

/* int one_step_add(int a, int b): its first instruction covers the whole
   jump, so that no thread can be caught between two patched instructions */
        .globl _one_step_add
        .p2align 4
_one_step_add:
        .byte 0xB8, 0x00, 0x00, 0x00, 0x00  /* mov eax,0 */
        .byte 0x03, 0x44, 0x24, 0x04    /* add eax,[esp+4] */
        .byte 0x03, 0x44, 0x24, 0x08    /* add eax,[esp+8] */
        .byte 0xC3

/* int tight_prologue_add(int a, int b): short, slow instructions fill the
   bytes the jump replaces, so that a thread calling it in a loop is often
   stopped between them */
        .globl _tight_prologue_add
        .p2align 4
_tight_prologue_add:
        .byte 0xF3, 0x90                /* pause */
        .byte 0xF3, 0x90                /* pause */
        .byte 0x90                      /* nop */
        .byte 0x8B, 0x44, 0x24, 0x04    /* mov eax,[esp+4] */
        .byte 0x03, 0x44, 0x24, 0x08    /* add eax,[esp+8] */
        .byte 0xC3

/* forwarded_mul: mov edi,edi; jmp [cell] */
        .globl _forwarded_mul
        .p2align 4
_forwarded_mul:
        .byte 0x8B, 0xFF
        jmp *forward_cell

        .data
        .p2align 2
forward_cell:
        .long _stub_target
