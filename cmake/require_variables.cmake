# For the scripts the build and the tests run with `cmake -P`:
# require_variables(<script> <variables...>) stops with
# "<script>: <variable> is not set" unless each variable was given (-D).
function(require_variables script)
  foreach(variable IN LISTS ARGN)
    if(NOT DEFINED ${variable})
      message(FATAL_ERROR "${script}: ${variable} is not set")
    endif()
  endforeach()
endfunction()
