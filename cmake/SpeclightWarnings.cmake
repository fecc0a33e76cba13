# One place for the warning set; every target of the project calls it.
function(speclight_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wpointer-arith
                         -Wcast-align -Wformat=2)
  if(SPECLIGHT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
