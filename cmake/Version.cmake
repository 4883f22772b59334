# velzo_stamp_version(<file>)
#
# Gives a source file the project's version and the commit that the build was configured at.
function(velzo_stamp_version file)
  execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    string(REPEAT 0 40 commit)
  endif()
  set_property(SOURCE ${file} APPEND PROPERTY COMPILE_DEFINITIONS
    VELZO_COMMIT_ID="${commit}"
    VELZO_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    VELZO_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    VELZO_VERSION_PATCH=${PROJECT_VERSION_PATCH})
endfunction()
