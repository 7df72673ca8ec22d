# Moves the debug sections of BINAIRE into BINAIRE.debug and leaves a link to it in BINAIRE.
# A binary already split (a relink skipped, the step run again) has none left to move: its
# debug file is then the one that holds them and stays as it is.
#   cmake -DOBJCOPY=... -DREADELF=... -DBINAIRE=... -P separer_debug.cmake
execute_process(COMMAND ${READELF} -S --wide ${BINAIRE} OUTPUT_VARIABLE sections RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "sections de ${BINAIRE} illisibles")
endif()
if(NOT sections MATCHES "\\.debug_info")
  message(STATUS "${BINAIRE} déjà séparé : ${BINAIRE}.debug gardé")
  return()
endif()
# Written aside first: a step cut short never leaves a half debug file.
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${BINAIRE} ${BINAIRE}.debug.part RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "objcopy --only-keep-debug en échec sur ${BINAIRE}")
endif()
file(RENAME ${BINAIRE}.debug.part ${BINAIRE}.debug)
execute_process(COMMAND ${OBJCOPY} --strip-debug --add-gnu-debuglink=${BINAIRE}.debug ${BINAIRE} RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "objcopy --strip-debug en échec sur ${BINAIRE}")
endif()
