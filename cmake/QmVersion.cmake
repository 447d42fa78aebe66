# Writes the source of the programs' version text, at build time:
#
#   cmake -DQM_SOURCE_DIR=... -DQM_PROJECT_VERSION=... -DQM_TEMPLATE=... \
#         -DQM_OUTPUT=... -P QmVersion.cmake
#
# The text is the project's version, followed by the checkout's
# `git describe` in parentheses when the sources are a git checkout of their
# own ("3.1.0 (git v3.1.0-4-g1a2b3c4-dirty)"); sources without git (a release
# tarball, or one unpacked inside some other checkout) give the project's
# version alone. The output is rewritten only when the text changes, so that
# an unchanged checkout rebuilds nothing.
set(description "")
find_program(QM_GIT git)
if(QM_GIT)
  execute_process(COMMAND ${QM_GIT} -C ${QM_SOURCE_DIR} rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${QM_SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND ${QM_GIT} -C ${QM_SOURCE_DIR} describe --tags --always --dirty
                      OUTPUT_VARIABLE description RESULT_VARIABLE status
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT status EQUAL 0)
        set(description "")
      endif()
    endif()
  endif()
endif()

set(QM_VERSION_TEXT "${QM_PROJECT_VERSION}")
if(description MATCHES "^[A-Za-z0-9._+-]+$")
  string(APPEND QM_VERSION_TEXT " (git ${description})")
endif()
configure_file(${QM_TEMPLATE} ${QM_OUTPUT} @ONLY)
