# kestrova_install_stripped_program(FILE DESTINATION NAME): installs a program under another name
# (the tool folder's runners take the names the pipelines call them by) and strips it when the
# install strips (`cmake --install --strip`, and CPack's packages).
function(kestrova_install_stripped_program file destination name)
  install(PROGRAMS ${file} DESTINATION ${destination} RENAME ${name})
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()
