# vartel_lien_differe(<target> <library> <list> [<include dir>...])
#
# A static library of stubs, one per function named in <list>, standing for the system library
# <library>: a name for find_library, or what dlopen is to be given when it holds ".so" (a
# library built here). Linked to the program instead of the library itself, the stubs open it
# at the first call of any of them and take each function at its first call. The dynamic
# loader otherwise maps and relocates every linked library, and all they bring, before main:
# reading an image paid for the whole desktop stack it never uses.
#
# <list>: one symbol per line, '#' starts a comment, @VARIABLE@ is replaced by its value. A
# function missing from it fails the link with its name; a name the library lacks stops the
# program at its first call, saying which. Functions only: no stub stands for data. x86-64
# only: each stub is a jump through its slot.
#
# A caller that does without the library rather than stop asks <target>_disponible() first
# (declared with VARTEL_LIEN_DIFFERE_DISPONIBLE, vartel/base/lien_differe.h): it opens the
# library and takes every listed function at once, and says whether all were there.
#
# Under the sanitizers a system library is linked as well, as before the stubs: UBSan's vptr
# check takes ICU's typeinfo (data), and LeakSanitizer's exit scan crashed once oneDNN had been
# opened late. The stubs then find the library already loaded.
function(vartel_lien_differe cible bibliotheque liste)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    message(FATAL_ERROR "vartel_lien_differe makes x86-64 stubs only")
  endif()
  if(bibliotheque MATCHES "\\.so")
    # A library built here, named as dlopen is to find it.
    set(_soname "${bibliotheque}")
  else()
    string(MAKE_C_IDENTIFIER "${bibliotheque}" _id)
    find_library(VARTEL_LIEN_${_id} NAMES ${bibliotheque} REQUIRED)
    execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${VARTEL_LIEN_${_id}}" OUTPUT_VARIABLE _entetes
                    RESULT_VARIABLE _code)
    if(NOT _code EQUAL 0 OR NOT _entetes MATCHES "SONAME +([^ \n]+)")
      message(FATAL_ERROR "no SONAME in ${VARTEL_LIEN_${_id}}")
    endif()
    set(_soname "${CMAKE_MATCH_1}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${liste}")
  file(READ "${liste}" _texte)
  string(REGEX REPLACE "#[^\n]*" "" _texte "${_texte}")
  string(CONFIGURE "${_texte}" _texte @ONLY)
  string(REPLACE "\n" ";" _lignes "${_texte}")
  set(_noms "")
  foreach(_ligne IN LISTS _lignes)
    string(STRIP "${_ligne}" _ligne)
    if(_ligne)
      list(APPEND _noms "${_ligne}")
    endif()
  endforeach()
  list(LENGTH _noms _n)

  set(_stubs "")
  set(_slots "")
  set(_table "")
  set(_chaines "")
  set(_i 0)
  foreach(_nom IN LISTS _noms)
    string(APPEND _stubs
      "  .globl ${_nom}\n  .type ${_nom}, @function\n  .p2align 4\n${_nom}:\n"
      "  jmp *.Ladresses+${_i}*8(%rip)\n  .size ${_nom}, .-${_nom}\n"
      ".Lpremier_${_i}:\n  pushq $${_i}\n  jmp .Lresoudre\n")
    string(APPEND _slots "  .quad .Lpremier_${_i}\n")
    string(APPEND _table "  .quad .Lnom_${_i}\n")
    string(APPEND _chaines ".Lnom_${_i}: .asciz \"${_nom}\"\n")
    math(EXPR _i "${_i} + 1")
  endforeach()

  # First call of a function: the argument registers (%al too, for variadic ones) are kept
  # around the resolver, which returns the function; the stub's slot then points to it.
  set(_asm "/* Stubs for ${_soname}, made by vartel_lien_differe. */
  .section .note.GNU-stack,\"\",@progbits
  .text
${_stubs}
  .p2align 4
.Lresoudre:
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  movq 192(%rsp), %rdi
  leaq .Lbibliotheque(%rip), %rsi
  call vartel_lien_differe_resoudre@PLT
  movq %rax, %r11
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  addq $8, %rsp
  jmp *%r11

/* bool <target>_disponible(): the library opens and has every listed function. */
  .globl ${cible}_disponible
  .type ${cible}_disponible, @function
  .p2align 4
${cible}_disponible:
  leaq .Lbibliotheque(%rip), %rdi
  jmp vartel_lien_differe_disponible@PLT
  .size ${cible}_disponible, .-${cible}_disponible

  .data
  .p2align 3
.Ladresses:
${_slots}
.Lnoms:
${_table}
/* struct LienDiffere of base/src/lien_differe.cpp */
.Lbibliotheque:
  .quad .Lsoname
  .quad .Lnoms
  .quad .Ladresses
  .quad ${_n}
  .quad 0

  .section .rodata
.Lsoname: .asciz \"${_soname}\"
${_chaines}")
  set(_sortie "${CMAKE_CURRENT_BINARY_DIR}/${cible}.S")
  # Written only when it changes, so that configuring again rebuilds nothing.
  file(WRITE "${_sortie}.nouveau" "${_asm}")
  configure_file("${_sortie}.nouveau" "${_sortie}" COPYONLY)
  add_library(${cible} STATIC "${_sortie}")
  target_link_libraries(${cible} PUBLIC vartel_base ${CMAKE_DL_LIBS})
  target_include_directories(${cible} INTERFACE ${ARGN})
  if(VARTEL_SANITIZERS AND DEFINED _id)
    target_link_libraries(${cible} INTERFACE "${VARTEL_LIEN_${_id}}")
  endif()
endfunction()
